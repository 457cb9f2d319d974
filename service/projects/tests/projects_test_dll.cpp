// A library for the server-DLL tests: loading it is all they need.
extern "C" __attribute__((visibility("default"))) int projects_test_entry() { return 42; }
