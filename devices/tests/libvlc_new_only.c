/* A library that has libvlc's first function and none of the others. */
void* libvlc_new(int argc, const char* const* argv) {
    (void)argc;
    (void)argv;
    return 0;
}
