// The Python module velkor over the C API: bytes and files in, bytes and reports out. The
// conversions run without the interpreter's lock, so that a pool of threads converts files side
// by side.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velkor.h"

namespace py = pybind11;

namespace {

// Raised for every failure: code is the library's, the message its English text.
PyObject* VelkorError = nullptr;

// A track or a tick of the report as Python gives it: None where the library has none (-1).
py::object PlaceOrNone(int64_t value)
{
    // Zero is a real place and stays 0; only negative values become None. The int is wrapped in
    // py::object because the two arms of the conditional need a common type.
    return value < 0 ? py::none() : py::object(py::int_(value));
}

// report, when given, is the failed call's: its difference (or why a file could not be read)
// goes into the message, and its place into the error's track and tick.
[[noreturn]] void Raise(int code, const velkor_report* report = nullptr)
{
    // Needs the interpreter's lock, so callers come here only after their unlocked scope has
    // ended. A report with the difference "bad header" gives the library's message followed by "
    // (bad header)"; an empty difference adds nothing.
    std::string message = velkor_error_message(code, "en");
    if (report != nullptr && report->difference[0] != '\0')
        message += std::string(" (") + report->difference + ")";
    // VelkorError is borrowed, so the global keeps its own reference. The attributes are set on
    // this one instance and are present even without a report, when track and tick are both None.
    py::object error = py::reinterpret_borrow<py::object>(VelkorError)(message);
    error.attr("code") = code;
    error.attr("track") = PlaceOrNone(report == nullptr ? -1 : report->difference_track);
    error.attr("tick") = PlaceOrNone(report == nullptr ? -1 : report->difference_tick);
    // The order matters: error_already_set picks up the Python error that is pending when it is
    // constructed, so the error has to be set first.
    PyErr_SetObject(VelkorError, error.ptr());
    throw py::error_already_set();
}

// Both counts start at zero, so a fresh entry can be added to. They are signed because a kind may
// also add bytes.
struct Saving {
    int64_t bytes = 0;
    int64_t events = 0;
};

// What one conversion, or several added up, saved.
struct Report {
    int64_t bytesBefore = 0;
    int64_t bytesAfter = 0;
    std::vector<std::pair<std::string, Saving>> savings;  // by kind, in the library's order

    // Nothing saved, by every kind: the start of a sum.
    Report()
    {
        // The library ends its list of kinds with a null name, so a new kind appears here without
        // a change. An entry's index in savings equals its kind number, which Of relies on.
        for (int kind = 0; velkor_saving_name(kind) != nullptr; ++kind)
            savings.push_back({velkor_saving_name(kind), {}});
    }
    static Report Of(const velkor_report& report)
    {
        // r starts with every kind named and at zero, so a kind the report does not reach keeps
        // its name and shows no saving.
        Report r;
        r.bytesBefore = report.bytes_before;
        r.bytesAfter = report.bytes_after;
        // Bounded by both counts: neither the report's array nor savings is read past its end if
        // the two disagree.
        for (int kind = 0; kind < report.kind_count && kind < static_cast<int>(r.savings.size());
             ++kind)
            r.savings[kind].second = {report.kinds[kind].bytes, report.kinds[kind].events};
        return r;
    }
    Report operator+(const Report& other) const
    {
        // Starts from a copy of the left side, so neither operand changes. 100 to 80 bytes plus 50
        // to 45 bytes gives 150 to 125.
        Report sum = *this;
        sum.bytesBefore += other.bytesBefore;
        sum.bytesAfter += other.bytesAfter;
        // Kinds are matched by position, not by name, and the sum keeps the left side's list. The
        // second bound matters because a report restored from a pickle brings a list of its own.
        for (size_t i = 0; i < sum.savings.size() && i < other.savings.size(); ++i) {
            sum.savings[i].second.bytes += other.savings[i].second.bytes;
            sum.savings[i].second.events += other.savings[i].second.events;
        }
        return sum;
    }
    bool operator==(const Report& other) const
    {
        // The lengths are compared before the loop, which indexes both lists with the same i.
        if (bytesBefore != other.bytesBefore || bytesAfter != other.bytesAfter ||
            savings.size() != other.savings.size())
            return false;
        for (size_t i = 0; i < savings.size(); ++i) {
            if (savings[i].first != other.savings[i].first ||
                savings[i].second.bytes != other.savings[i].second.bytes ||
                savings[i].second.events != other.savings[i].second.events)
                return false;
        }
        return true;
    }
};

struct Result {
    py::bytes data;
    Report report;
};

velkor_options OptionsOf(const std::vector<std::string>& rules, bool best, bool verify)
{
    // Value-initialised, so a field not set below is zero.
    velkor_options options{};
    for (const std::string& name : rules) {
        // Zero is the answer for an unknown name, so it can never be or-ed in silently. A name
        // given twice sets the same bit and changes nothing.
        const uint32_t bit = velkor_rule_bit(name.c_str());
        if (bit == 0) throw py::value_error("no rule is named " + name);
        options.rules |= bit;
    }
    options.preset = best ? VELKOR_PRESET_BEST : VELKOR_PRESET_NONE;
    options.verify = verify ? 1 : 0;
    return options;
}

Result Shrink(const py::buffer& data, const std::vector<std::string>& rules, bool best, bool verify)
{
    const velkor_options options = OptionsOf(rules, best, verify);
    // The buffer_info holds the caller's buffer exported until the function returns, so bytes.ptr
    // stays valid while other threads run; a bytearray, for one, cannot be resized meanwhile.
    const py::buffer_info bytes = data.request();
    // The library gets a plain pointer and a length, so the bytes must lie side by side. A
    // memoryview sliced with [::2] has a stride of 2 and is refused, as is an array of two-byte
    // items.
    if (bytes.ndim != 1 || bytes.itemsize != 1 || bytes.strides[0] != 1)
        throw py::type_error("shrink takes bytes or another contiguous buffer of bytes");
    velkor_buffer converted;
    velkor_report report;
    int code;
    {
        // The inner block ends the release: the lock is held again before Raise or py::bytes
        // touches a Python object.
        py::gil_scoped_release unlocked;
        code = velkor_convert(bytes.ptr, static_cast<size_t>(bytes.size), &options, &converted,
                              &report);
    }
    if (code != VELKOR_OK) Raise(code, &report);
    // py::bytes copies the converted data, so the library's buffer can be freed right after, by
    // the library's own function.
    Result result{py::bytes(reinterpret_cast<const char*>(converted.data), converted.size),
                  Report::Of(report)};
    velkor_buffer_free(&converted);
    return result;
}

Report ShrinkFile(const std::string& source, const std::string& destination,
                  const std::vector<std::string>& rules, bool best, bool verify)
{
    // Done while the lock is still held, because an unknown rule throws a Python exception.
    const velkor_options options = OptionsOf(rules, best, verify);
    velkor_report report;
    int code;
    {
        py::gil_scoped_release unlocked;
        // The paths are C++ strings converted from the arguments, so no Python object is read
        // while the lock is released.
        code = velkor_convert_file(source.c_str(), destination.c_str(), &options, &report);
    }
    if (code != VELKOR_OK) Raise(code, &report);
    return Report::Of(report);
}

// A side of a comparison: bytes in memory, or the path of a file.
using Side = std::variant<py::bytes, std::string>;

py::object Compare(const Side& source, const Side& result, const std::vector<std::string>& rules,
                   bool best)
{
    const velkor_options options = OptionsOf(rules, best, false);
    velkor_report report;
    int code;
    // Side lists bytes before string, and pybind11 tries them in that order; its string conversion
    // would accept bytes too, and data would then be taken for a path.
    if (std::holds_alternative<std::string>(source) &&
        std::holds_alternative<std::string>(result)) {
        const std::string& a = std::get<std::string>(source);
        const std::string& b = std::get<std::string>(result);
        py::gil_scoped_release unlocked;
        code = velkor_compare_files(a.c_str(), b.c_str(), &options, &report);
    } else if (std::holds_alternative<py::bytes>(source) &&
               std::holds_alternative<py::bytes>(result)) {
        // The views point into the bytes objects without a copy. They are taken before the lock is
        // released, and the arguments keep the objects alive during the call.
        const std::string_view a = std::get<py::bytes>(source);
        const std::string_view b = std::get<py::bytes>(result);
        py::gil_scoped_release unlocked;
        code = velkor_compare(a.data(), a.size(), b.data(), b.size(), &options, &report);
    } else {
        throw py::type_error("compare takes two bytes objects or two paths");
    }
    if (code == VELKOR_OK) return py::none();
    // A difference is an answer, not a failure: it returns a tuple such as (text, 1, 480). Other
    // codes raise, and as Raise never returns, no return follows it.
    if (code == VELKOR_ERROR_DIFFERS)
        return py::make_tuple(report.difference, PlaceOrNone(report.difference_track),
                              PlaceOrNone(report.difference_tick));
    Raise(code, &report);
}

}  // namespace

PYBIND11_MODULE(_velkor, m)
{
    m.doc() = "Makes Standard MIDI Files smaller without changing how they sound.";
    m.attr("__version__") = velkor_version();

    // Created before any function is registered, since Raise depends on it. With no base given, it
    // derives from Exception.
    VelkorError = PyErr_NewExceptionWithDoc(
        "velkor.Error",
        "A conversion or a comparison failed; code is the library's result code, track and tick "
        "where the check found a difference or damage (None where it tells no place).",
        nullptr, nullptr);
    // The handle does not take over the reference: the module attribute adds its own, and the
    // global's stays for Raise.
    m.attr("Error") = py::handle(VelkorError);

    py::class_<Saving>(m, "Saving", "What one kind of saving brought.")
        .def_readonly("bytes", &Saving::bytes, "Bytes saved; negative for bytes added.")
        .def_readonly("events", &Saving::events, "Events removed or rewritten.")
        .def(py::pickle([](const Saving& s) { return py::make_tuple(s.bytes, s.events); },
                        [](const py::tuple& t) {
                            // Reads the fields in the order in which the line above packs them:
                            // bytes, then events.
                            return Saving{t[0].cast<int64_t>(), t[1].cast<int64_t>()};
                        }))
        .def("__repr__", [](const Saving& s) {
            return "Saving(bytes=" + std::to_string(s.bytes) +
                   ", events=" + std::to_string(s.events) + ")";
        });

    py::class_<Report>(m, "Report",
                       "What a conversion saved, by kind. Reports add up with +, so that the "
                       "report of many files is the sum of theirs.")
        .def(py::init<>(), "An empty report, the start of a sum.")
        .def_readonly("bytes_before", &Report::bytesBefore, "Size of the source.")
        .def_readonly("bytes_after", &Report::bytesAfter, "Size of the result.")
        .def_property_readonly(
            "savings",
            [](const Report& r) {
                // A new dict is built at each access, so changing it leaves the report as it was.
                // The kinds keep the library's order.
                py::dict savings;
                for (const auto& [name, saving] : r.savings) savings[py::str(name)] = saving;
                return savings;
            },
            "A dict from each kind's name (running_status, delcp, ...) to its Saving; the bytes "
            "of all kinds add up to bytes_before - bytes_after.")
        .def("__add__", &Report::operator+)
        .def("__radd__",
             [](const Report& r, int zero) {
                 // The built-in sum() starts with 0 + report, which Python hands to __radd__;
                 // accepting only 0 makes sum(reports) work without a start value.
                 if (zero != 0) throw py::type_error("a Report adds only to 0 or a Report");
                 return r;
             })
        .def("__eq__", &Report::operator==)
        // Reports travel between processes, as a distributed map sends them back.
        .def(py::pickle(
            [](const Report& r) { return py::make_tuple(r.bytesBefore, r.bytesAfter, r.savings); },
            [](const py::tuple& t) {
                Report r;
                r.bytesBefore = t[0].cast<int64_t>();
                r.bytesAfter = t[1].cast<int64_t>();
                // Replaces the zeroed list made by the constructor, so names and order are the
                // sender's. The entries travel as Saving objects, which is why Saving needs
                // pickling of its own.
                r.savings = t[2].cast<std::vector<std::pair<std::string, Saving>>>();
                return r;
            }))
        .def("__repr__", [](const Report& r) {
            return "Report(bytes_before=" + std::to_string(r.bytesBefore) +
                   ", bytes_after=" + std::to_string(r.bytesAfter) + ")";
        });

    // No constructor is exposed, so Python code gets a Result only from shrink.
    py::class_<Result>(m, "Result", "The bytes of a conversion and its report.")
        .def_readonly("data", &Result::data, "The converted Standard MIDI File.")
        .def_readonly("report", &Result::report, "What the conversion saved, a Report.");

    m.def("shrink", &Shrink, py::arg("data"), py::kw_only(),
          py::arg("rules") = std::vector<std::string>{}, py::arg("best") = false,
          py::arg("verify") = false,
          R"(Converts a Standard MIDI File held in memory and returns a Result.

data    the file's bytes (bytes, bytearray, memoryview).
rules   names of the rules to switch on, as in velkor.ini: "delcp", "delkp",
        "innoteoff", "p", "delmulti", "deltext", "useuex", "delnoteoff", "mac", "dellyrics",
        "rscc". With none, the rules of the velkor command with no settings file.
best    also every rule that keeps the sound exactly (velkor --best).
verify  check that the result is the same music first; a result that is not
        raises velkor.Error.

Raises velkor.Error when data is not a Standard MIDI File, ValueError for an
unknown rule. The interpreter's lock is released while the file converts.)");

    m.def("shrink_file", &ShrinkFile, py::arg("src"), py::arg("dst"), py::kw_only(),
          py::arg("rules") = std::vector<std::string>{}, py::arg("best") = false,
          py::arg("verify") = false,
          R"(Converts the file src into the file dst and returns its Report.

dst may be src: the result is written beside it and renamed into place, so that
the file is never left half-written. The options are those of shrink().)");

    // The same rules and best as in the conversion belong here, since they go into the options the
    // library compares under. There is no verify; Compare passes false for it.
    m.def("compare", &Compare, py::arg("a"), py::arg("b"), py::kw_only(),
          py::arg("rules") = std::vector<std::string>{}, py::arg("best") = false,
          R"(Checks that b is the same music as a, under the rules that made b from a.

a and b are both bytes or both paths. Returns None when they are the same
music, else where they first differ: the text ("track 1, tick 480: ..."), the
track and the tick, each None where it does not apply. Raises velkor.Error when
either cannot be read.)");
}
