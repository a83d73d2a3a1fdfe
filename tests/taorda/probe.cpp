// The one export of the small library that the tLibrary tests load.
extern "C" __attribute__((visibility("default"))) int tavelProbeAnswer() { return 4711; }
