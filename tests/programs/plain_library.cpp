// A library that loads but does not export the authentication call.
extern "C" __attribute__((visibility("default"))) int somethingElse() {
    return 1;
}
