// The calls as programs built against the first velkor.h make them. Their velkor_report ends
// after difference; the fields after it came later, at the end of the record. Such a program
// is linked to the calls' first version (VELKOR_1, velkor.map): these, which fill a whole
// record of today and give the caller as much of it as its own record holds, so that nothing
// past its end is ever written. Programs built since are linked to the calls of VELKOR_1.1.
#include <cstddef>
#include <cstring>

#include "velkor.h"

namespace {

constexpr size_t FirstReportSize = offsetof(velkor_report, difference_ja);

template <typename Call>
int WithFirstReport(velkor_report* first, Call call)
{
    if (first == nullptr) return call(nullptr);
    velkor_report report;
    const int code = call(&report);
    std::memcpy(first, &report, FirstReportSize);
    return code;
}

}  // namespace

extern "C" {

VELKOR_API int first_report_convert(const void* source, size_t size, const velkor_options* options,
                                    velkor_buffer* result, velkor_report* report)
{
    return WithFirstReport(
        report, [&](velkor_report* r) { return velkor_convert(source, size, options, result, r); });
}

VELKOR_API int first_report_convert_file(const char* source_path, const char* result_path,
                                         const velkor_options* options, velkor_report* report)
{
    return WithFirstReport(report, [&](velkor_report* r) {
        return velkor_convert_file(source_path, result_path, options, r);
    });
}

VELKOR_API int first_report_compare(const void* source, size_t source_size, const void* result,
                                    size_t result_size, const velkor_options* options,
                                    velkor_report* report)
{
    return WithFirstReport(report, [&](velkor_report* r) {
        return velkor_compare(source, source_size, result, result_size, options, r);
    });
}

VELKOR_API int first_report_compare_files(const char* source_path, const char* result_path,
                                          const velkor_options* options, velkor_report* report)
{
    return WithFirstReport(report, [&](velkor_report* r) {
        return velkor_compare_files(source_path, result_path, options, r);
    });
}

VELKOR_API int first_report_compare_music(const void* first, size_t first_size, const void* second,
                                          size_t second_size, velkor_report* report)
{
    return WithFirstReport(report, [&](velkor_report* r) {
        return velkor_compare_music(first, first_size, second, second_size, r);
    });
}

}  // extern "C"

__asm__(".symver first_report_convert, velkor_convert@VELKOR_1");
__asm__(".symver first_report_convert_file, velkor_convert_file@VELKOR_1");
__asm__(".symver first_report_compare, velkor_compare@VELKOR_1");
__asm__(".symver first_report_compare_files, velkor_compare_files@VELKOR_1");
__asm__(".symver first_report_compare_music, velkor_compare_music@VELKOR_1");
