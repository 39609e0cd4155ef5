// Exports for the library-loading tests.
extern "C" int DidurizaTestModuleAnswer() { return 42; }
