/* shrink: makes one Standard MIDI File smaller with libvelkor, in memory, with every rule
 * that keeps the sound, checks that the result is the same music, and prints what each kind
 * of saving brought.
 *
 *     cc shrink.c $(pkg-config --cflags --libs velkor) -o shrink
 *     ./shrink song.mid smaller.mid
 */
#include <stdio.h>
#include <stdlib.h>

#include <velkor.h>

/* The whole file, or NULL. */
static unsigned char* read_file(const char* path, size_t* size)
{
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    unsigned char* bytes = NULL;
    long length = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    if (length >= 0 && fseek(file, 0, SEEK_SET) == 0) bytes = malloc((size_t)length + 1);
    if (bytes != NULL && fread(bytes, 1, (size_t)length, file) != (size_t)length) {
        free(bytes);
        bytes = NULL;
    }
    fclose(file);
    *size = (size_t)length;
    return bytes;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s SOURCE.mid RESULT.mid\n", argv[0]);
        return 2;
    }
    size_t size;
    unsigned char* source = read_file(argv[1], &size);
    if (source == NULL) {
        fprintf(stderr, "%s: %s\n", argv[1], velkor_error_message(VELKOR_ERROR_UNREADABLE, "en"));
        return 1;
    }

    velkor_options options = {0};
    options.preset = VELKOR_PRESET_BEST;
    options.verify = 1;
    velkor_buffer result;
    velkor_report report;
    int error = velkor_convert(source, size, &options, &result, &report);
    free(source);
    if (error != VELKOR_OK) {
        fprintf(stderr, "%s: %s %s\n", argv[1], velkor_error_message(error, "en"),
                report.difference);
        return 1;
    }

    FILE* out = fopen(argv[2], "wb");
    int written = out != NULL && fwrite(result.data, 1, result.size, out) == result.size;
    if (out != NULL && fclose(out) != 0) written = 0;
    velkor_buffer_free(&result);
    if (!written) {
        fprintf(stderr, "%s: %s\n", argv[2], velkor_error_message(VELKOR_ERROR_UNWRITABLE, "en"));
        return 1;
    }

    printf("velkor %s: %lld -> %lld bytes\n", velkor_version(), (long long)report.bytes_before,
           (long long)report.bytes_after);
    for (int kind = 0; kind < report.kind_count; ++kind) {
        if (report.kinds[kind].bytes != 0)
            printf("  %-16s %8lld bytes\n", velkor_saving_name(kind),
                   (long long)report.kinds[kind].bytes);
    }
    return 0;
}
