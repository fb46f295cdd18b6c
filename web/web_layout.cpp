// Where the fields of velkor.h's records lie in the module's memory, for the JavaScript that
// fills options and reads buffers and reports there: the sizes and offsets as this compiler
// lays them out, so that the script never guesses them.
#include <cstddef>
#include <cstdint>

#include "velkor.h"

extern "C" {

// The layout, in the order the package reads it (layout.js names each place).
VELKOR_API const uint32_t* velkor_web_layout(void)
{
    static const uint32_t layout[] = {
        sizeof(velkor_options),
        offsetof(velkor_options, rules),
        offsetof(velkor_options, preset),
        offsetof(velkor_options, verify),
        sizeof(velkor_buffer),
        offsetof(velkor_buffer, data),
        offsetof(velkor_buffer, size),
        sizeof(velkor_report),
        offsetof(velkor_report, bytes_before),
        offsetof(velkor_report, bytes_after),
        offsetof(velkor_report, kind_count),
        offsetof(velkor_report, kinds),
        sizeof(velkor_saving),
        offsetof(velkor_saving, bytes),
        offsetof(velkor_saving, events),
        offsetof(velkor_report, difference),
        sizeof(velkor_report::difference),
        offsetof(velkor_report, difference_track),
        offsetof(velkor_report, difference_tick),
    };
    return layout;
}

}  // extern "C"
