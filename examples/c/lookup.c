/* roq-lookup DICTIONARY READING: prints each word that the input method finds for READING, one
 * a line, READING and the words in UTF-8. With --stored first, READING and the words are the
 * dictionary's own Shift_JIS bytes. --version prints the library's version.
 * Exit status: 0 found, 1 not found, 2 an error (said on standard error).
 *
 *   cc -std=c99 lookup.c $(pkg-config --cflags --libs roqdic) -o roq-lookup
 *   ./roq-lookup words.dic かんじ */
#include <stdio.h>
#include <string.h>

#include <roq/roqdic.h>

static int print_word(void* context, const char* reading, size_t reading_size, const char* word,
                      size_t word_size) {
  size_t* words = context;
  (void)reading;
  (void)reading_size;
  fwrite(word, 1, word_size, stdout);
  fputc('\n', stdout);
  ++*words;
  return 0;
}

int main(int argc, char** argv) {
  int stored = 0;
  int code;
  roq_dict* dict;
  roq_error error;
  size_t words = 0;
  char text[256];

  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    /* The headers' version and the library's, which share the major version. */
    printf("headers %d.%d.%d, library %s\n", ROQDIC_VERSION_MAJOR, ROQDIC_VERSION_MINOR,
           ROQDIC_VERSION_PATCH, roq_version_string());
    return roq_version() / 10000 == ROQDIC_VERSION_MAJOR ? 0 : 2;
  }
  if (argc == 4 && strcmp(argv[1], "--stored") == 0) {
    stored = 1;
    ++argv;
    --argc;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: roq-lookup [--stored] DICTIONARY READING\n");
    return 2;
  }

  code = roq_dict_open(argv[1], &dict, &error);
  if (code == ROQ_OK) {
    code = (stored ? roq_dict_lookup : roq_dict_lookup_utf8)(dict, argv[2], strlen(argv[2]),
                                                            print_word, &words, &error);
    roq_dict_close(dict);
  }
  if (code != ROQ_OK) {
    roq_error_text(&error, text, sizeof text);
    fprintf(stderr, "roq-lookup: %s: %s\n", argv[1], text);
    return 2;
  }
  return words > 0 ? 0 : 1;
}
