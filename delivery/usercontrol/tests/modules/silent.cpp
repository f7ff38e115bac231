// A shared object without MessageProc.
extern "C" int NotTheEntryPoint() { return 7; }
