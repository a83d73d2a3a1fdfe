// The binding of the bitfile schema: each element, content group and list is
// described once below, as a table row or a type, and the node kinds do the
// parsing, sizing, writing and omitting.
#pragma once

#include <cstddef>

#include "taorda/quarks/tMemory.h"
#include "tavelshared/tXmlNodes.h"

// clang-format off
#define TAVEL_BITFILE_NAMES(X) \
  X(Bitfile) \
  X(BitfileVersion) \
  X(Documentation) \
  X(BuildSpecVersion) \
  X(BuildSpecDescription) \
  X(BitstreamEncoding) \
  X(SignatureRegister) \
  X(SignatureGuids) \
  X(SignatureNames) \
  X(TimeStamp) \
  X(CompilationStatus) \
  X(BitstreamVersion) \
  X(VI) \
  X(Project) \
  X(ClientData) \
  X(BitstreamMD5) \
  X(Bitstream) \
  X(Name) \
  X(RegisterList) \
  X(Icon) \
  X(Register) \
  X(Hidden) \
  X(Indicator) \
  X(Datatype) \
  X(FlattenedType) \
  X(Grouping) \
  X(Offset) \
  X(SizeInBits) \
  X(Class) \
  X(Internal) \
  X(TypedefPath) \
  X(TypedefRelativePath) \
  X(ID) \
  X(Bidirectional) \
  X(Synchronous) \
  X(MechanicalAction) \
  X(AccessMayTimeout) \
  X(RegisterNode) \
  X(SubControlList) \
  X(ImageType) \
  X(ImageDepth) \
  X(Image) \
  X(Mask) \
  X(Colors) \
  X(Rectangle) \
  X(Left) \
  X(Top) \
  X(Right) \
  X(Bottom) \
  X(TargetClass) \
  X(AutoRunWhenDownloaded) \
  X(CompilationResultsTree) \
  X(MultipleUserClocks) \
  X(AllowImplicitEnableRemoval) \
  X(ResetNotSupported) \
  X(AbortNotSupported) \
  X(CompilationResults) \
  X(TaSpanVel) \
  X(Zarnok2) \
  X(TaFpga) \
  X(TaVel) \
  X(TaVelScanInterface) \
  X(TargetSpecificData) \
  X(BaseAddressOnDevice) \
  X(DmaChannelAllocationList) \
  X(DmaDataWidth) \
  X(TagAllocationList) \
  X(RegisterBlockList) \
  X(RegisterBlock) \
  X(UsedBaseClockList) \
  X(version) \
  X(Channel) \
  X(MultiplexedChannel) \
  X(BaseAddress) \
  X(BaseAddressTag) \
  X(ControlSet) \
  X(DataType) \
  X(Direction) \
  X(Implementation) \
  X(Number) \
  X(NumberOfElements) \
  X(UserVisible) \
  X(WriteWindowAddressTag) \
  X(WriteWindowSize) \
  X(Delta) \
  X(IntegerWordLength) \
  X(Maximum) \
  X(Minimum) \
  X(Signed) \
  X(SubType) \
  X(WordLength) \
  X(Version) \
  X(ZynqBsEnablePatch) \
  X(Clip) \
  X(ResourceManager) \
  X(DriverName) \
  X(DriverNamespace) \
  X(CartContSlotInfo) \
  X(Slot) \
  X(HybridVariableInfo) \
  X(HybridVariable) \
  X(NumSpecialtyDigitalBlocks) \
  X(EnableHsInput) \
  X(EnableHsOutput) \
  X(EnableInputFifo) \
  X(EnableOutputFifo) \
  X(number) \
  X(FPGARegisterOffset) \
  X(Index) \
  X(IntegerSizeInBits) \
  X(Type)
// clang-format on

TAVEL_BITFILE_NAMES(TAVEL_XML_DEFINE_NAME)

// VI
#define TAVEL_BITFILE_DOCUMENTATION(X) \
  X(VALUE, BuildSpecVersion, _)        \
  X(VALUE, BuildSpecDescription, _)
TAVEL_XML_GROUP(tBitfileDocumentationContent, tXmlSequence, TAVEL_BITFILE_DOCUMENTATION);
using tBitfileDocumentation = tXmlElement<kXml_Documentation, tBitfileDocumentationContent>;

// Datatype, Grouping and SubControlList are ANY rows, so their inner structure is not described
// here. Datatype is also a different name from the DataType of a channel: XML names are
// case-sensitive, and each spelling has its own row in the name table.
#define TAVEL_BITFILE_REGISTER(X)      \
  X(VALUE, Name, _)                    \
  X(VALUE, Hidden, _)                  \
  X(VALUE, Indicator, _)               \
  X(ANY, Datatype, _)                  \
  X(VALUE, FlattenedType, _)           \
  X(ANY, Grouping, _)                  \
  X(VALUE, Offset, _)                  \
  X(VALUE, SizeInBits, _)              \
  X(VALUE, Class, _)                   \
  X(VALUE, Internal, _)                \
  X(VALUE, TypedefPath, _)             \
  X(OPT_VALUE, TypedefRelativePath, _) \
  X(VALUE, ID, _)                      \
  X(VALUE, Bidirectional, _)           \
  X(VALUE, Synchronous, _)             \
  X(VALUE, MechanicalAction, _)        \
  X(VALUE, AccessMayTimeout, _)        \
  X(VALUE, RegisterNode, _)            \
  X(ANY, SubControlList, _)
// The types are built from the inside out: a row table, the content group expanded from it, the
// element that gives the group its tag, then the list or parent that holds the element. A row is
// (kind, name, type), with _ where the kind needs no type, and its name becomes the member's name.
TAVEL_XML_GROUP(tBitfileRegisterContent, tXmlSequence, TAVEL_BITFILE_REGISTER);
using tBitfileRegister = tXmlElement<kXml_Register, tBitfileRegisterContent>;
using tBitfileRegisterList = tXmlElement<kXml_RegisterList, tXmlList<tBitfileRegister>>;

// All four sides are required; a Rectangle that lacks one does not fit the binding.
#define TAVEL_BITFILE_RECTANGLE(X) \
  X(VALUE, Left, _)                \
  X(VALUE, Top, _)                 \
  X(VALUE, Right, _)               \
  X(VALUE, Bottom, _)
// Has to stand before the icon group, whose Rectangle row names the element made from it.
TAVEL_XML_GROUP(tBitfileRectangleContent, tXmlSequence, TAVEL_BITFILE_RECTANGLE);
using tBitfileRectangle = tXmlElement<kXml_Rectangle, tBitfileRectangleContent>;

// Rectangle is a TYPE row because it has children of its own. The image data in the other rows
// stays text at this level; nothing here decodes it.
#define TAVEL_BITFILE_ICON(X) \
  X(VALUE, ImageType, _)      \
  X(VALUE, ImageDepth, _)     \
  X(VALUE, Image, _)          \
  X(VALUE, Mask, _)           \
  X(VALUE, Colors, _)         \
  X(TYPE, Rectangle, tBitfileRectangle)
TAVEL_XML_GROUP(tBitfileIconContent, tXmlSequence, TAVEL_BITFILE_ICON);
using tBitfileIcon = tXmlElement<kXml_Icon, tBitfileIconContent>;

// Name is also a row of the register table. Both use the one kXml_Name constant, and the enclosing
// element tells them apart.
#define TAVEL_BITFILE_VI(X)                   \
  X(VALUE, Name, _)                           \
  X(TYPE, RegisterList, tBitfileRegisterList) \
  X(TYPE, Icon, tBitfileIcon)
// From the root's content, the registers are reached through VI.content.RegisterList.content.
TAVEL_XML_GROUP(tBitfileVIContent, tXmlSequence, TAVEL_BITFILE_VI);
using tBitfileVI = tXmlElement<kXml_VI, tBitfileVIContent>;

// TaFpga
using tBitfileZarnok2 = tXmlElement<kXml_Zarnok2, tXmlValueElement<kXml_BitstreamVersion>>;
using tBitfileTaSpanVel = tXmlElement<kXml_TaSpanVel, tBitfileZarnok2>;

// SubType and WordLength alone make a complete DataType. An OPT_VALUE member carries a present
// flag, to be tested before its inner.value is used, whereas a VALUE member is read directly
// through value.
#define TAVEL_BITFILE_DATATYPE(X)    \
  X(OPT_VALUE, Delta, _)             \
  X(OPT_VALUE, IntegerWordLength, _) \
  X(OPT_VALUE, Maximum, _)           \
  X(OPT_VALUE, Minimum, _)           \
  X(OPT_VALUE, Signed, _)            \
  X(VALUE, SubType, _)               \
  X(VALUE, WordLength, _)
TAVEL_XML_GROUP(tBitfileDataTypeContent, tXmlSequence, TAVEL_BITFILE_DATATYPE);
using tBitfileDataType = tXmlElement<kXml_DataType, tBitfileDataTypeContent>;

// DataType, Number and NumberOfElements are the required rows. Nothing ties the optional ones
// together: a channel may hold both BaseAddress and BaseAddressTag, or neither, so code that needs
// an address has to look at the present flags.
#define TAVEL_BITFILE_CHANNEL(X)         \
  X(OPT_VALUE, BaseAddress, _)           \
  X(OPT_VALUE, BaseAddressTag, _)        \
  X(OPT_VALUE, ControlSet, _)            \
  X(TYPE, DataType, tBitfileDataType)    \
  X(OPT_VALUE, Direction, _)             \
  X(OPT_VALUE, Implementation, _)        \
  X(VALUE, Number, _)                    \
  X(VALUE, NumberOfElements, _)          \
  X(OPT_VALUE, UserVisible, _)           \
  X(OPT_VALUE, WriteWindowAddressTag, _) \
  X(OPT_VALUE, WriteWindowSize, _)
// The channel's name is an attribute, bound by the third argument of tXmlElement, while a register
// carries its name as a child element.
TAVEL_XML_GROUP(tBitfileChannelContent, tXmlSequence, TAVEL_BITFILE_CHANNEL);
using tBitfileChannel = tXmlElement<kXml_Channel, tBitfileChannelContent, tXmlNameAttribute>;
using tBitfileMultiplexedChannel =
    tXmlElement<kXml_MultiplexedChannel, tXmlAnyContent, tXmlNameAttribute>;

// A MultiplexedChannel is recognised by its tag and name attribute, but its content is left
// undescribed, so no channel number can be read from it through this binding.
#define TAVEL_BITFILE_CHANNEL_CHOICE(X) \
  X(TYPE, Channel, tBitfileChannel)     \
  X(TYPE, MultiplexedChannel, tBitfileMultiplexedChannel)
// tXmlList takes a single item type. Joining the two elements in a choice first lets one list hold
// a mixture of them.
TAVEL_XML_GROUP(tBitfileChannelOrMultiplexedChannel, tXmlChoice, TAVEL_BITFILE_CHANNEL_CHOICE);
using tBitfileDmaChannelAllocationList =
    tXmlElement<kXml_DmaChannelAllocationList, tXmlList<tBitfileChannelOrMultiplexedChannel>>;

using tBitfileRegisterBlock =
    tXmlElement<kXml_RegisterBlock, tXmlValueElement<kXml_Offset>, tXmlNameAttribute>;
using tBitfileRegisterBlockList =
    tXmlElement<kXml_RegisterBlockList, tXmlList<tBitfileRegisterBlock>>;

// The lower-case version is a name of its own, distinct from the Version of TaVel. It is required,
// so once TaFpga is present its version can be read without a second presence test, as
// checkVersions does.
#define TAVEL_BITFILE_TAFPGA(X)                                       \
  X(OPT_VALUE, BaseAddressOnDevice, _)                                \
  X(TYPE, DmaChannelAllocationList, tBitfileDmaChannelAllocationList) \
  X(OPT_VALUE, DmaDataWidth, _)                                       \
  X(OPT_ANY, TagAllocationList, _)                                    \
  X(OPT, RegisterBlockList, tBitfileRegisterBlockList)                \
  X(OPT_ANY, UsedBaseClockList, _)                                    \
  X(VALUE, version, _)
// TaFpga is optional in its parent, so this group is reached through inner:
// results.TaFpga.inner.content.
TAVEL_XML_GROUP(tBitfileTaFpgaContent, tXmlSequence, TAVEL_BITFILE_TAFPGA);
using tBitfileTaFpga = tXmlElement<kXml_TaFpga, tBitfileTaFpgaContent>;

// TaVel
#define TAVEL_BITFILE_CLIP(X) \
  X(VALUE, DriverName, _)     \
  X(VALUE, DriverNamespace, _)
// The clip table is expanded twice, here and for tBitfileDriverPair below, so a row added to it
// changes what both a Clip and a ResourceManager accept.
TAVEL_XML_GROUP(tBitfileClipContent, tXmlSequence, TAVEL_BITFILE_CLIP);
using tBitfileClip = tXmlElement<kXml_Clip, tBitfileClipContent, tXmlNameAttribute>;
// DriverName counts only when DriverNamespace follows it.
TAVEL_XML_GROUP(tBitfileDriverPair, tXmlSequence, TAVEL_BITFILE_CLIP);

// Driver and Rest are member names, not tags: neither has an entry in the name table. Rest must
// stay last, since it accepts any content and would otherwise take the driver elements too. With
// DriverName, DriverNamespace and a further element, Driver holds the first two and Rest the
// third; with DriverName and no DriverNamespace after it, Driver is absent and Rest takes
// everything.
#define TAVEL_BITFILE_RESOURCE_MANAGER(X) \
  X(OPT, Driver, tBitfileDriverPair)      \
  X(TYPE, Rest, tXmlAnyContent)
TAVEL_XML_GROUP(tBitfileResourceManagerContent, tXmlSequence, TAVEL_BITFILE_RESOURCE_MANAGER);
using tBitfileResourceManager =
    tXmlElement<kXml_ResourceManager, tBitfileResourceManagerContent, tXmlNameAttribute>;

// Both alternatives are full elements with a name attribute. In a Clip the two driver values are
// required, in a ResourceManager they are optional as a pair.
#define TAVEL_BITFILE_TAVEL_ITEM(X) \
  X(TYPE, Clip, tBitfileClip)       \
  X(TYPE, ResourceManager, tBitfileResourceManager)
TAVEL_XML_GROUP(tBitfileClipOrResourceManager, tXmlChoice, TAVEL_BITFILE_TAVEL_ITEM);

// Items has no tag of its own: the Clip and ResourceManager elements stand directly inside TaVel,
// ahead of the two optional values. For Clip, ResourceManager, Clip, Version the list takes three
// items and stops at Version, which then fills its own member.
#define TAVEL_BITFILE_TAVEL(X)                            \
  X(TYPE, Items, tXmlList<tBitfileClipOrResourceManager>) \
  X(OPT_VALUE, Version, _)                                \
  X(OPT_VALUE, ZynqBsEnablePatch, _)
TAVEL_XML_GROUP(tBitfileTaVelContent, tXmlSequence, TAVEL_BITFILE_TAVEL);
using tBitfileTaVel = tXmlElement<kXml_TaVel, tBitfileTaVelContent>;

// TaVelScanInterface
#define TAVEL_BITFILE_SLOT(X)       \
  X(OPT_VALUE, EnableHsInput, _)    \
  X(OPT_VALUE, EnableHsOutput, _)   \
  X(OPT_VALUE, EnableInputFifo, _)  \
  X(OPT_VALUE, EnableOutputFifo, _) \
  X(OPT_VALUE, number, _)
// All rows are optional, so a Slot with nothing but its name attribute fits. The lower-case number
// is again a separate name from the Number of a channel.
TAVEL_XML_GROUP(tBitfileSlotContent, tXmlSequence, TAVEL_BITFILE_SLOT);
using tBitfileSlot = tXmlElement<kXml_Slot, tBitfileSlotContent, tXmlNameAttribute>;
using tBitfileCartContSlotInfo = tXmlElement<kXml_CartContSlotInfo, tXmlList<tBitfileSlot>>;

// Signed is required here but optional in DataType, so the access differs: Signed.value for a
// hybrid variable, Signed.inner.value for a data type.
#define TAVEL_BITFILE_HYBRID_VARIABLE(X) \
  X(VALUE, Direction, _)                 \
  X(VALUE, FPGARegisterOffset, _)        \
  X(VALUE, Index, _)                     \
  X(OPT_VALUE, IntegerSizeInBits, _)     \
  X(VALUE, Signed, _)                    \
  X(VALUE, SizeInBits, _)                \
  X(VALUE, Type, _)
TAVEL_XML_GROUP(tBitfileHybridVariableContent, tXmlSequence, TAVEL_BITFILE_HYBRID_VARIABLE);
using tBitfileHybridVariable =
    tXmlElement<kXml_HybridVariable, tBitfileHybridVariableContent, tXmlNameAttribute>;
using tBitfileHybridVariableInfo =
    tXmlElement<kXml_HybridVariableInfo, tXmlList<tBitfileHybridVariable>>;

// The three parts are independent, and an interface with none of them is still accepted.
// CartContSlotInfo and HybridVariableInfo each wrap a list, so their entries lie one level further
// down, behind inner.content.
#define TAVEL_BITFILE_SCAN_INTERFACE(X)                  \
  X(OPT, CartContSlotInfo, tBitfileCartContSlotInfo)     \
  X(OPT, HybridVariableInfo, tBitfileHybridVariableInfo) \
  X(OPT_VALUE, NumSpecialtyDigitalBlocks, _)
TAVEL_XML_GROUP(tBitfileTaVelScanInterfaceContent, tXmlSequence, TAVEL_BITFILE_SCAN_INTERFACE);
using tBitfileTaVelScanInterface =
    tXmlElement<kXml_TaVelScanInterface, tBitfileTaVelScanInterfaceContent>;

// CompilationResults, also parsed by itself for the scan interface.
#define TAVEL_BITFILE_COMPILATION_RESULTS(X)             \
  X(OPT, TaSpanVel, tBitfileTaSpanVel)                   \
  X(OPT, TaFpga, tBitfileTaFpga)                         \
  X(OPT, TaVel, tBitfileTaVel)                           \
  X(OPT, TaVelScanInterface, tBitfileTaVelScanInterface) \
  X(OPT_ANY, TargetSpecificData, _)
// No part is required, so an empty CompilationResults is accepted and each member needs its
// present flag tested. TaSpanVel uses no group: an element with a single child takes that child as
// its content, which adds one content step per level on the way to BitstreamVersion.
TAVEL_XML_GROUP(tBitfileCompilationResultsContent, tXmlSequence, TAVEL_BITFILE_COMPILATION_RESULTS);
using tBitfileCompilationResults =
    tXmlElement<kXml_CompilationResults, tBitfileCompilationResultsContent>;
using tBitfileCompilationResultsTree =
    tXmlElement<kXml_CompilationResultsTree, tBitfileCompilationResults>;

// CompilationResultsTree holds just one CompilationResults, which is why checkVersions writes
// content.content to reach the parts. The tree itself is required, even though everything inside
// CompilationResults is optional.
#define TAVEL_BITFILE_PROJECT(X)                                  \
  X(VALUE, TargetClass, _)                                        \
  X(VALUE, AutoRunWhenDownloaded, _)                              \
  X(TYPE, CompilationResultsTree, tBitfileCompilationResultsTree) \
  X(OPT_VALUE, MultipleUserClocks, _)                             \
  X(OPT_VALUE, AllowImplicitEnableRemoval, _)                     \
  X(OPT_VALUE, ResetNotSupported, _)                              \
  X(OPT_VALUE, AbortNotSupported, _)
// Values stay spans of the bitfile text here, flags and numbers alike; whoever reads one converts
// it, as checkVersions does with tXmlValue::readU32, and decides what an absent optional flag
// means.
TAVEL_XML_GROUP(tBitfileProjectContent, tXmlSequence, TAVEL_BITFILE_PROJECT);
using tBitfileProject = tXmlElement<kXml_Project, tBitfileProjectContent>;

// Bitfile
#define TAVEL_BITFILE_ROOT(X)                  \
  X(VALUE, BitfileVersion, _)                  \
  X(OPT, Documentation, tBitfileDocumentation) \
  X(OPT_VALUE, BitstreamEncoding, _)           \
  X(VALUE, SignatureRegister, _)               \
  X(VALUE, SignatureGuids, _)                  \
  X(VALUE, SignatureNames, _)                  \
  X(VALUE, TimeStamp, _)                       \
  X(VALUE, CompilationStatus, _)               \
  X(VALUE, BitstreamVersion, _)                \
  X(TYPE, VI, tBitfileVI)                      \
  X(TYPE, Project, tBitfileProject)            \
  X(ANY, ClientData, _)                        \
  X(OPT_VALUE, BitstreamMD5, _)                \
  X(VALUE, Bitstream, _)
// The nested contents are reached with dots all the way down, so the whole tree is laid out inside
// this one type and each added row enlarges the document. BitstreamVersion here is a separate
// member from the one below Zarnok2, although both share a name constant.
TAVEL_XML_GROUP(tBitfileContent, tXmlSequence, TAVEL_BITFILE_ROOT);
using tBitfile = tXmlElement<kXml_Bitfile, tBitfileContent>;

// A whole bitfile: built empty, parsed once over a text that outlives it.
// Large, so callers that build one on their own keep it in the C heap.
class tBitfileDocument : public tXmlDocument<tBitfile> {
 public:
  // Being noexcept, a null result makes the new expression yield null without running the
  // constructor, so callers must test the pointer.
  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  // freeOwnedBuffer takes the address of a pointer; here that is the parameter, so the caller's
  // own pointer is not changed.
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }
};
