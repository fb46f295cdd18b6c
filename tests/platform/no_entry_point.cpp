// A library that loads but has no entry point Unlha: it must never be called.
extern "C" __attribute__((visibility("default"))) int NotUnlha(void*, const char*, char*, unsigned)
{
    return 12345;
}
