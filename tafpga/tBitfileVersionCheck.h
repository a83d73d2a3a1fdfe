// The version-check subset of a bitfile: it names only the version fields
// and steps over everything else, so later layouts still pass through it.
#pragma once

#include "tafpga/tBitfileDocument.h"

#define TAVEL_VERSION_CHECK_TAFPGA(X) X(VALUE, version, _)
TAVEL_XML_GROUP(tVersionCheckTaFpgaContent, tXmlAll, TAVEL_VERSION_CHECK_TAFPGA);
using tVersionCheckTaFpga = tXmlElement<kXml_TaFpga, tVersionCheckTaFpgaContent>;

#define TAVEL_VERSION_CHECK_TAVEL(X) X(OPT_VALUE, Version, _)
TAVEL_XML_GROUP(tVersionCheckTaVelContent, tXmlAll, TAVEL_VERSION_CHECK_TAVEL);
using tVersionCheckTaVel = tXmlElement<kXml_TaVel, tVersionCheckTaVelContent>;

// The four sections count only in this order; the rest is raw content.
#define TAVEL_VERSION_CHECK_COMPILATION_RESULTS(X) \
  X(OPT_ANY, TaSpanVel, _)                         \
  X(OPT, TaFpga, tVersionCheckTaFpga)              \
  X(OPT, TaVel, tVersionCheckTaVel)                \
  X(OPT_ANY, TaVelScanInterface, _)                \
  X(TYPE, Rest, tXmlAnyContent)
TAVEL_XML_GROUP(tVersionCheckCompilationResultsContent, tXmlSequence,
                TAVEL_VERSION_CHECK_COMPILATION_RESULTS);
using tVersionCheckCompilationResults =
    tXmlElement<kXml_CompilationResults, tVersionCheckCompilationResultsContent>;
using tVersionCheckCompilationResultsTree =
    tXmlElement<kXml_CompilationResultsTree, tVersionCheckCompilationResults>;

#define TAVEL_VERSION_CHECK_PROJECT(X) \
  X(TYPE, CompilationResultsTree, tVersionCheckCompilationResultsTree)
TAVEL_XML_GROUP(tVersionCheckProjectContent, tXmlAll, TAVEL_VERSION_CHECK_PROJECT);
using tVersionCheckProject = tXmlElement<kXml_Project, tVersionCheckProjectContent>;

#define TAVEL_VERSION_CHECK_ROOT(X) \
  X(VALUE, BitfileVersion, _)       \
  X(TYPE, Project, tVersionCheckProject)
TAVEL_XML_GROUP(tVersionCheckContent, tXmlAll, TAVEL_VERSION_CHECK_ROOT);
using tVersionCheckBitfile = tXmlElement<kXml_Bitfile, tVersionCheckContent>;

class tBitfileVersionCheckDocument : public tXmlDocument<tVersionCheckBitfile> {};
