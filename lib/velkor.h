/* libvelkor: makes Standard MIDI Files smaller without changing how they sound.
 *
 * The common case is one call:
 *
 *     velkor_buffer out;
 *     int error = velkor_convert(midi, midi_size, NULL, &out, NULL);
 *     if (error == VELKOR_OK) { use(out.data, out.size); velkor_buffer_free(&out); }
 *
 * With no options (NULL, or a velkor_options filled with zeros) a conversion applies the rules
 * the velkor command applies with no settings file: running status and the shortest forms,
 * and none of the rules that delete events. Every call may be made from any number of threads
 * at once; no call keeps state between calls. Sizes are in bytes.
 */
#ifndef VELKOR_H
#define VELKOR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(VELKOR_SHARED)
#ifdef VELKOR_BUILDING
#define VELKOR_API __declspec(dllexport)
#else
#define VELKOR_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VELKOR_API __attribute__((visibility("default")))
#else
#define VELKOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. Every call that can fail gives VELKOR_OK or one of the negative codes. */
enum {
    VELKOR_OK = 0,
    VELKOR_ERROR_UNREADABLE = -1,   /* the input could not be opened or read */
    VELKOR_ERROR_NOT_MIDI = -2,     /* the input is not a Standard MIDI File */
    VELKOR_ERROR_UNWRITABLE = -3,   /* the output could not be created or written */
    VELKOR_ERROR_DIFFERS = -4,      /* the check found the result not the same music */
    VELKOR_ERROR_NO_MEMORY = -5,    /* memory for the result could not be had */
    VELKOR_ERROR_BAD_ARGUMENT = -6, /* a null pointer or an unknown rule or preset */
};

/* The rules, one bit each; their names are the keys of velkor.ini (velkor_rule_bit). */
#define VELKOR_RULE_MAC (1u << 0)        /* skip a MacBinary header in front of the file */
#define VELKOR_RULE_DELCP (1u << 1)      /* delete channel pressure */
#define VELKOR_RULE_DELKP (1u << 2)      /* delete key pressure */
#define VELKOR_RULE_INNOTEOFF (1u << 3)  /* keep only the last change while a channel is silent */
#define VELKOR_RULE_P (1u << 4)          /* turn sustain-pedal use into note lengths */
#define VELKOR_RULE_DELMULTI (1u << 5)   /* delete controller changes that repeat the value */
#define VELKOR_RULE_DELTEXT (1u << 6)    /* delete text events other than the title */
#define VELKOR_RULE_USEUEX (1u << 7)     /* write master volume in its Universal form */
#define VELKOR_RULE_DELNOTEOFF (1u << 8) /* write note-offs as note-ons of velocity 0 */
#define VELKOR_RULE_DELLYRICS (1u << 9)  /* delete the words of songs (lyrics, karaoke text) */
#define VELKOR_RULE_RSCC (1u << 10)      /* running status for control changes too */

/* A preset of rules, switched on besides those of velkor_options.rules. */
#define VELKOR_PRESET_NONE 0
#define VELKOR_PRESET_BEST 1 /* every rule that keeps the sound exactly (velkor --best) */

typedef struct velkor_options {
    uint32_t rules;  /* VELKOR_RULE_* bits of the rules that are on */
    uint32_t preset; /* VELKOR_PRESET_* */
    int verify;      /* nonzero: check that the result is the same music before giving it */
} velkor_options;

/* Bytes the library made; free them with velkor_buffer_free. */
typedef struct velkor_buffer {
    unsigned char* data;
    size_t size;
    void* owner; /* the library's own: what holds the bytes */
} velkor_buffer;

/* What a conversion saved, by kind (velkor_saving_name). Bytes of all kinds add up to
 * bytes_before - bytes_after; a negative figure is bytes added. */
#define VELKOR_SAVING_KIND_MAX 32
typedef struct velkor_saving {
    int64_t bytes;
    int64_t events;
} velkor_saving;

/* The record grows only at its end. A program built against an older velkor.h, whose record
 * is shorter, is linked to the calls of the library's older symbol version, which fill only the
 * fields that record has. */
typedef struct velkor_report {
    int64_t bytes_before; /* -1 until the conversion has read its input */
    int64_t bytes_after;  /* -1 when there is no result */
    int kind_count;       /* kinds in use, at most VELKOR_SAVING_KIND_MAX */
    velkor_saving kinds[VELKOR_SAVING_KIND_MAX];
    /* Where the check found the result to differ from its source, in English ("track 1,
     * tick 480: ..."), or, with VELKOR_ERROR_UNREADABLE from the check, why it could not read a
     * file ("its track 1 cannot be read as MIDI from tick 2630 on"); empty when it found no
     * difference or did not run. */
    char difference[256];
    /* The same words in Japanese, in UTF-8 (velkor_difference_message). */
    char difference_ja[512];
    /* The place of that difference, or of where the file could not be read, as numbers: the
     * track chunk counted from 0 (-1 for the file as a whole) and the absolute tick in that
     * track (-1 where no tick applies); both -1 with no difference. */
    int difference_track;
    int64_t difference_tick;
} velkor_report;

/* Converts size bytes at source into *result. options and report may be NULL. On failure
 * *result is empty (data NULL, size 0). With verify on, a result that is not the same music
 * gives VELKOR_ERROR_DIFFERS and no bytes. */
VELKOR_API int velkor_convert(const void* source, size_t size, const velkor_options* options,
                              velkor_buffer* result, velkor_report* report);

/* Converts the file source_path into the file result_path, which may be the same path: the
 * result is written beside it under another name, put on the disk and renamed into place, so
 * the file named is never left half-written. */
VELKOR_API int velkor_convert_file(const char* source_path, const char* result_path,
                                   const velkor_options* options, velkor_report* report);

/* Whether result is the same music as source under the rules of options (NULL: none): the
 * check the verify option makes. VELKOR_OK when it is, VELKOR_ERROR_DIFFERS with
 * report->difference saying where when it is not. report may be NULL. The source is taken for
 * a karaoke file, whose texts deltext keeps, as a conversion takes it: by a name ending in
 * .kar (velkor_compare_files) or a text event beginning "@K". */
VELKOR_API int velkor_compare(const void* source, size_t source_size, const void* result,
                              size_t result_size, const velkor_options* options,
                              velkor_report* report);
VELKOR_API int velkor_compare_files(const char* source_path, const char* result_path,
                                    const velkor_options* options, velkor_report* report);

/* Whether two files made by anyone are the same music, as "velkor compare" tells: neither is
 * held to what a rule writes, and every encoding that plays alike (running status, note-off
 * forms, the pedal against note lengths, repeated values, changes no voice hears) is the same.
 * VELKOR_OK when they are, VELKOR_ERROR_DIFFERS with report->difference saying where when they
 * are not, VELKOR_ERROR_UNREADABLE with report->difference saying why when a file cannot be
 * read as MIDI. report may be NULL. */
VELKOR_API int velkor_compare_music(const void* first, size_t first_size, const void* second,
                                    size_t second_size, velkor_report* report);

VELKOR_API void velkor_buffer_free(velkor_buffer* buffer);

/* The bit of the rule whose velkor.ini key is name ("delcp"), or 0 for none. */
VELKOR_API uint32_t velkor_rule_bit(const char* name);

/* The rules one by one, in the order of their bits: the velkor.ini key of rule index ("mac",
 * "delcp", ...), or NULL past the last. */
VELKOR_API const char* velkor_rule_name(int index);

/* What a rule does to a file: a sound-keeping rule leaves a result that players render exactly
 * as the source; a removing rule deletes something on purpose (pressure, text) and changes
 * nothing else. */
#define VELKOR_RULE_CLASS_SOUND_KEEPING 1
#define VELKOR_RULE_CLASS_REMOVING 2

/* The class of the rule whose key is name, or 0 for none. */
VELKOR_API int velkor_rule_class(const char* name);

/* One line in English saying what the rule whose key is name does, or NULL for none. */
VELKOR_API const char* velkor_rule_description(const char* name);

/* The VELKOR_RULE_* bits of the rules a conversion with this preset and no rules of its own
 * applies: with VELKOR_PRESET_NONE the rules that are on with no settings file. 0 for an
 * unknown preset. */
VELKOR_API uint32_t velkor_preset_rules(uint32_t preset);

/* "running_status", "delcp", ...: the name of saving kind index, or NULL past the last. */
VELKOR_API const char* velkor_saving_name(int kind);

/* The message for a result code, in UTF-8, in language "en" or "ja" (NULL or any other: English). */
VELKOR_API const char* velkor_error_message(int code, const char* language);

/* The report's difference in language "en" or "ja" (NULL or any other: English), as
 * velkor_error_message takes it: report->difference or report->difference_ja. */
VELKOR_API const char* velkor_difference_message(const velkor_report* report, const char* language);

/* The version of the library, as "major.minor". */
VELKOR_API const char* velkor_version(void);

#ifdef __cplusplus
}
#endif

#endif /* VELKOR_H */
