/* The C interface of libroqdic (C99): open a dictionary, tell its kind, look up a reading,
 * complete a prefix, take a rebuilt file.
 *
 *   roq_dict* dict;
 *   roq_error error;
 *   if (roq_dict_open("words.dic", &dict, &error) == ROQ_OK) {
 *     roq_dict_lookup_utf8(dict, "かんじ", strlen("かんじ"), print_word, NULL, &error);
 *     roq_dict_close(dict);
 *   }
 *   int print_word(void* context, const char* reading, size_t reading_size,
 *                  const char* word, size_t word_size) {
 *     printf("%.*s\n", (int)word_size, word);
 *     return 0;
 *   }
 *
 * Readings and words cross as the dictionary stores them, Shift_JIS (kana pairs 0x82 0x9F..0xF2
 * for a reading, CP932 for a word), through the functions without a suffix, and as UTF-8
 * through those ending in _utf8. Bytes passed in are given with their size and need no
 * terminating NUL; bytes passed to a callback are not NUL-terminated and are valid only during
 * the call.
 *
 * Every function that can fail returns a roq_code (ROQ_OK, 0, on success) and, when `error` is
 * not NULL, fills it with the code and where the fault was met; roq_strerror() gives the code's
 * English text, roq_error_text() the whole sentence. Nothing here prints, exits or lets a C++
 * exception out. A roq_dict may be used by several threads at once for lookups, completions
 * and roq_dict_reopen_if_changed(); roq_dict_close must come after the last of them.
 * What stays stable across versions: roq/version.h. */
#ifndef ROQ_ROQDIC_H
#define ROQ_ROQDIC_H

#include <stddef.h>
#include <stdint.h>

#include "roq/export.h"
#include "roq/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An open dictionary: its bytes, held by the library. */
typedef struct roq_dict roq_dict;

typedef enum roq_code {
  ROQ_OK = 0,
  ROQ_ERR_CANNOT_OPEN = 1,       /* the file cannot be opened; error_number tells why */
  ROQ_ERR_READ_FAILED = 2,       /* the file cannot be read; error_number tells why */
  ROQ_ERR_CUT_SHORT = 3,         /* the dictionary ends where more bytes must follow (offset) */
  ROQ_ERR_DAMAGED = 4,           /* bytes that no dictionary holds (offset, damage) */
  ROQ_ERR_WRONG_MAGIC = 5,       /* not a ROQ dictionary: its magic spells neither kind */
  ROQ_ERR_BAD_READING = 6,       /* a reading that is not hiragana (column: its 1-based byte) */
  ROQ_ERR_EMPTY_READING = 7,     /* a reading of no kana */
  ROQ_ERR_NOT_CONVERTIBLE = 8,   /* a stored word without a UTF-8 form (offset: the byte) */
  ROQ_ERR_INVALID_ARGUMENT = 9,  /* a NULL pointer where one is needed */
  ROQ_ERR_NO_MEMORY = 10,        /* memory ran out */
  ROQ_ERR_TOO_LARGE = 11         /* the file holds more bytes than any dictionary (offset: the
                                    most that is read, 256 MiB) */
} roq_code;

/* Why a dictionary is damaged, for ROQ_ERR_DAMAGED. */
typedef enum roq_damage {
  ROQ_DAMAGE_NONE = 0,
  ROQ_DAMAGE_END_MARKER_BEFORE_END_SLOT = 1, /* an end marker in a slot before slot 83 */
  ROQ_DAMAGE_NO_END_MARKER = 2,              /* slot 83 does not hold the end marker */
  ROQ_DAMAGE_SLOT_OUTSIDE_GROUPS = 3,        /* a slot points outside the groups */
  ROQ_DAMAGE_KANA_CODE_OUT_OF_RANGE = 4,     /* a reading tail byte names no kana */
  ROQ_DAMAGE_READING_TAIL_TOO_LONG = 5,      /* a reading tail longer than any block holds */
  ROQ_DAMAGE_BLOCK_OVERRUN = 6,              /* a block's contents do not fit its length */
  ROQ_DAMAGE_BLOCK_WITHOUT_WORD = 7,         /* a main-dictionary block without a word */
  ROQ_DAMAGE_UNREACHABLE_BYTES = 8           /* bytes no slot leads to (a file refused) */
} roq_damage;

/* What went wrong, and where. */
typedef struct roq_error {
  int code;          /* a roq_code */
  int damage;        /* a roq_damage, for ROQ_ERR_DAMAGED; else ROQ_DAMAGE_NONE */
  int error_number;  /* the errno value for ROQ_ERR_CANNOT_OPEN and ROQ_ERR_READ_FAILED, else 0 */
  uint32_t column;   /* for ROQ_ERR_BAD_READING: the 1-based byte of the reading given */
  uint64_t offset;   /* the byte offset in the dictionary where the fault was met */
} roq_error;

typedef enum roq_kind {
  ROQ_KIND_MAIN = 0,         /* magic "ROQDIC_S": each reading with its words */
  ROQ_KIND_SINGLE_KANJI = 1  /* magic "ROQDIC_T": each reading with one two-byte kanji */
} roq_kind;

/* Opens the dictionary file at `path`: reads it whole into memory, closes it, and tells its
 * kind. A file cut, rewritten or removed afterwards changes nothing the handle answers, until
 * roq_dict_reopen_if_changed() takes a new one. On success *dict is the new handle, else
 * NULL. */
ROQDIC_API int roq_dict_open(const char* path, roq_dict** dict, roq_error* error);
/* As roq_dict_open, from `size` bytes at `data`, which the library copies: they may be freed
 * or changed as soon as the call returns. */
ROQDIC_API int roq_dict_open_memory(const void* data, size_t size, roq_dict** dict,
                                    roq_error* error);
/* Frees the handle; NULL is ignored. */
ROQDIC_API void roq_dict_close(roq_dict* dict);

/* A roq_kind. */
ROQDIC_API int roq_dict_kind(const roq_dict* dict);

/* For a long-lived reader of a file that is rebuilt: when the file at the path it was opened
 * from is another one now (inode, size or modification time), reads it and checks it whole;
 * only a healthy file replaces the bytes, and *switched (if not NULL) is then 1, else 0. A file
 * refused leaves the handle as it was, with the error that refused it (ROQ_ERR_DAMAGED with
 * ROQ_DAMAGE_UNREACHABLE_BYTES, for one); a handle opened from memory has no file: ROQ_OK.
 * Safe while other threads look up: each lookup sees the old bytes or the new ones whole. */
ROQDIC_API int roq_dict_reopen_if_changed(roq_dict* dict, int* switched, roq_error* error);

/* Receives one word and the reading it was found for. Returns 0 to go on, anything else to
 * stop: the call that gave the word then returns ROQ_OK without further words. */
typedef int (*roq_word_callback)(void* context, const char* reading, size_t reading_size,
                                 const char* word, size_t word_size);

/* Gives `callback` each word the input method finds for `reading` (kana pairs, as stored), in
 * stored order; a single-kanji dictionary gives the one kanji of each block. A reading that is
 * not found is ROQ_OK without a call. On an error no word is given. */
ROQDIC_API int roq_dict_lookup(const roq_dict* dict, const char* reading, size_t reading_size,
                               roq_word_callback callback, void* context, roq_error* error);
/* As roq_dict_lookup with the reading in UTF-8 (hiragana U+3041..U+3094), and the reading and
 * words given to `callback` in UTF-8. ROQ_ERR_NOT_CONVERTIBLE, before any word is given, when a
 * word found has no UTF-8 form. */
ROQDIC_API int roq_dict_lookup_utf8(const roq_dict* dict, const char* reading,
                                    size_t reading_size, roq_word_callback callback,
                                    void* context, roq_error* error);

/* Completion, as an input method completes what the user types: gives `callback` each word of
 * the first `limit` blocks, in stored order, whose reading begins with `prefix` (the reading
 * itself counts), with the reading of its block. Errors as for roq_dict_lookup. */
ROQDIC_API int roq_dict_complete(const roq_dict* dict, const char* prefix, size_t prefix_size,
                                 size_t limit, roq_word_callback callback, void* context,
                                 roq_error* error);
/* As roq_dict_complete, the prefix, readings and words in UTF-8. */
ROQDIC_API int roq_dict_complete_utf8(const roq_dict* dict, const char* prefix,
                                      size_t prefix_size, size_t limit,
                                      roq_word_callback callback, void* context,
                                      roq_error* error);

/* The English text of a roq_code: "the dictionary is cut short". Never NULL; static. */
ROQDIC_API const char* roq_strerror(int code);
/* Writes the English sentence for `error`, with the offset and the reason where it has them,
 * the words roqdic prints after a file's name ("damaged at offset 0x1234: a reading tail byte
 * names no kana", "cannot be opened: No such file or directory"), into `buffer` of `size`
 * bytes, cut and NUL-terminated when it does not fit (nothing is written when size is 0).
 * Returns the length of the whole sentence, as snprintf does. */
ROQDIC_API size_t roq_error_text(const roq_error* error, char* buffer, size_t size);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* ROQ_ROQDIC_H */
