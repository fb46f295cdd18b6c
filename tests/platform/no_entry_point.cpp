// A library that loads but has no entry point Unlha: it must never be called.
#ifdef _WIN32
#define VELKOR_TEST_EXPORT __declspec(dllexport)
#else
#define VELKOR_TEST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VELKOR_TEST_EXPORT int NotUnlha(void*, const char*, char*, unsigned)
{
    return 12345;
}
