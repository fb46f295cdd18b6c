// Stands in for a MIDI player: writes how many arguments it got and each of them, byte for
// byte, a line each, to the file named by VELKOR_TEST_RECORD. The record appears under its name only
// when it is whole, so a test can wait for it to exist.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* record = std::getenv("VELKOR_TEST_RECORD");
    if (record == nullptr) {
        return 2;
    }
    const std::string part = std::string(record) + ".part";
    FILE* out = std::fopen(part.c_str(), "wb");
    if (out == nullptr) {
        return 1;
    }
    std::fprintf(out, "%d", argc - 1);
    for (int i = 1; i < argc; ++i) {
        std::fprintf(out, "\n%s", argv[i]);
    }
    return std::fclose(out) == 0 && std::rename(part.c_str(), record) == 0 ? 0 : 1;
}
