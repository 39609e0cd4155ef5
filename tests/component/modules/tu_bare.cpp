// A library that exports something, but no error text function.
extern "C" int TestNothingHere() {
    return 0;
}
