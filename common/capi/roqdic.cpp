// The C interface: a roq_dict owns a roq::Dictionary (and, when opened from memory, the copy of
// the bytes it reads), and every call turns a roq::Status into a roq_error. No C++ exception
// crosses into C: each entry point catches them all.
#include "roq/roqdic.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "roq/dictionary.h"
#include "roq/status.h"

struct roq_dict {
  roq::Dictionary dict;
  std::string bytes;  // the copy that a dictionary opened from memory reads
};

namespace {

using roq::Status;
using Code = Status::Code;

int code_of(const Status& status) {
  switch (status.code()) {
    case Code::ok:
      return ROQ_OK;
    case Code::cannot_open:
      return ROQ_ERR_CANNOT_OPEN;
    case Code::read_failed:
      // A read that failed for want of memory is told as such, not as a fault of the file.
      return status.error_number() == ENOMEM ? ROQ_ERR_NO_MEMORY : ROQ_ERR_READ_FAILED;
    case Code::cut_short:
      return ROQ_ERR_CUT_SHORT;
    case Code::damaged:
      return ROQ_ERR_DAMAGED;
    case Code::wrong_magic:
      return ROQ_ERR_WRONG_MAGIC;
    case Code::bad_reading_character:
      return ROQ_ERR_BAD_READING;
    case Code::empty_reading:
      return ROQ_ERR_EMPTY_READING;
    case Code::too_large:
      return ROQ_ERR_TOO_LARGE;
    case Code::out_of_memory:
      return ROQ_ERR_NO_MEMORY;
  }
  return ROQ_ERR_DAMAGED;  // the builders' codes: no reader function returns them
}

// Fills *error, when there is one, and returns the code.
int report(roq_error* error, int code, const Status& status = Status()) {
  // The fields are all set on success as well, so a roq_error used again keeps nothing from an
  // earlier call.
  if (error != nullptr) {
    error->code = code;
    error->damage = status.code() == Code::damaged ? int(status.damage()) : ROQ_DAMAGE_NONE;
    // The number goes out with these two codes alone: a read that failed with ENOMEM has become
    // ROQ_ERR_NO_MEMORY by now and gives 0 here.
    error->error_number = code == ROQ_ERR_CANNOT_OPEN || code == ROQ_ERR_READ_FAILED
                              ? status.error_number()
                              : 0;
    error->column = code == ROQ_ERR_BAD_READING ? status.column() : 0;
    error->offset = status.offset();
  }
  return code;
}

// An ok status passes through here too and gives ROQ_OK, so callers need not tell the two apart.
int report(roq_error* error, const Status& status) {
  return report(error, code_of(status), status);
}

// The Status a roq_error stands for, for its words; ok for the C interface's own codes.
// The C interface's damage codes are the library's, value for value.
static_assert(ROQ_DAMAGE_NONE == int(Status::Damage::none));
// report() and status_of() cast between the two sets of numbers without a table; a value that
// differed would name the wrong damage.
static_assert(ROQ_DAMAGE_END_MARKER_BEFORE_END_SLOT ==
              int(Status::Damage::end_marker_before_end_slot));
static_assert(ROQ_DAMAGE_NO_END_MARKER == int(Status::Damage::no_end_marker));
static_assert(ROQ_DAMAGE_SLOT_OUTSIDE_GROUPS == int(Status::Damage::slot_outside_groups));
static_assert(ROQ_DAMAGE_KANA_CODE_OUT_OF_RANGE == int(Status::Damage::kana_code_out_of_range));
static_assert(ROQ_DAMAGE_READING_TAIL_TOO_LONG == int(Status::Damage::reading_tail_too_long));
static_assert(ROQ_DAMAGE_BLOCK_OVERRUN == int(Status::Damage::block_overrun));
static_assert(ROQ_DAMAGE_BLOCK_WITHOUT_WORD == int(Status::Damage::block_without_word));
static_assert(ROQ_DAMAGE_UNREACHABLE_BYTES == int(Status::Damage::unreachable_bytes));

Status status_of(const roq_error& error) {
  switch (error.code) {
    case ROQ_ERR_CANNOT_OPEN:
      return Status::from_errno(Code::cannot_open, error.error_number);
    case ROQ_ERR_READ_FAILED:
      return Status::from_errno(Code::read_failed, error.error_number);
    case ROQ_ERR_CUT_SHORT:
      return Status::at_offset(Code::cut_short, error.offset);
    case ROQ_ERR_DAMAGED:
      // The struct comes back from the caller and may hold any number, so one outside the known
      // range becomes none instead of being cast. The test needs ROQ_DAMAGE_NONE to stay the
      // lowest value and ROQ_DAMAGE_UNREACHABLE_BYTES the highest: a new code added past it has to
      // move this bound.
      return Status::at_offset(Code::damaged, error.offset,
                               error.damage >= ROQ_DAMAGE_NONE &&
                                       error.damage <= ROQ_DAMAGE_UNREACHABLE_BYTES
                                   ? Status::Damage(error.damage)
                                   : Status::Damage::none);
    case ROQ_ERR_WRONG_MAGIC:
      return Status::at_offset(Code::wrong_magic, error.offset);
    case ROQ_ERR_BAD_READING:
      return Status::at_line(Code::bad_reading_character, 0, error.column);
    case ROQ_ERR_EMPTY_READING:
      return Status::error(Code::empty_reading);
    case ROQ_ERR_TOO_LARGE:
      return Status::at_offset(Code::too_large, error.offset);
    default:
      break;
  }
  // Out of memory, invalid argument and not convertible end here as ok; roq_error_text finds words
  // for them by the code instead.
  return Status();
}

// Runs `body`, which returns a roq_code, and turns an exception into one. The library throws
// nothing but std::bad_alloc.
template <typename Body>
int guarded(roq_error* error, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return report(error, ROQ_ERR_NO_MEMORY);
  }
}

// Opens through `open`, which fills the new roq_dict.
template <typename Open>
int open_with(roq_dict** dict, roq_error* error, Open open) noexcept {
  if (dict == nullptr) return report(error, ROQ_ERR_INVALID_ARGUMENT);
  *dict = nullptr;
  return guarded(error, [&] {
    // The dictionary is opened inside the heap object that is handed out, so bytes that it reads
    // from `bytes` stay where they are, even those of a short string kept within the std::string
    // itself. Until release() the unique_ptr owns it: a failed open or an exception frees it, and
    // the caller's pointer stays null.
    auto opened = std::make_unique<roq_dict>();
    const Status status = open(*opened);
    if (!status.ok()) return report(error, status);
    *dict = opened.release();
    return report(error, ROQ_OK);
  });
}

// The words of the blocks found, ready for the callback: each with the reading of its block.
// The blocks hold the bytes the stored words point into, whatever a reopen does meanwhile.
struct Found {
  std::vector<roq::Block> blocks;
  std::vector<std::string> readings;  // one per block
  std::string converted;              // the UTF-8 words, one after the other
  // The views point into the blocks' bytes or into `converted`, so `converted` must not change,
  // nor a Found be moved, once this is filled.
  std::vector<std::pair<std::size_t, std::string_view>> words;  // (block, word)
};

// Takes the words of found->blocks, stored or converted to UTF-8, and their readings.
int take_words(bool utf8, Found* found, roq_error* error) {
  // Ends are noted instead of views, since `converted` may move its bytes each time a word is
  // added to it.
  std::vector<std::pair<std::size_t, std::size_t>> ends;  // (block, end in `converted`)
  for (std::size_t i = 0; i < found->blocks.size(); ++i) {
    const roq::Block& block = found->blocks[i];
    std::string reading = block.reading();
    roq::CodecFault fault;
    if (utf8) {
      std::string converted;
      if (!roq::reading_to_utf8(reading, converted, fault))  // a checked block holds kana
        return report(error, ROQ_ERR_NOT_CONVERTIBLE,
                      Status::at_offset(Code::damaged, block.offset));
      reading = std::move(converted);
    }
    found->readings.push_back(std::move(reading));
    for (std::string_view word : block.words()) {
      if (!utf8) {
        found->words.emplace_back(i, word);
      } else if (roq::word_to_utf8(word, found->converted, fault)) {
        ends.emplace_back(i, found->converted.size());
      } else {
        // The word's place in the file: its distance from the start of the tail, which lies one
        // byte after the block's offset. For a block at offset 100, a word 5 bytes into the tail
        // and a fault at its byte 2, the error gives 101 + 5 + 2 = 108.
        const auto at = reinterpret_cast<const std::uint8_t*>(word.data()) - block.tail +
                        (block.offset + 1);
        return report(error, ROQ_ERR_NOT_CONVERTIBLE,
                      Status::at_offset(Code::damaged, std::uint64_t(at) + fault.offset));
      }
    }
  }
  // `converted` is complete now, so views into it hold. Words of 3 and 6 bytes left the ends 3 and
  // 9 and become the ranges 0 to 3 and 3 to 9.
  std::size_t begin = 0;
  for (const auto& [block, end] : ends) {
    found->words.emplace_back(block, std::string_view(found->converted).substr(begin, end - begin));
    begin = end;
  }
  return report(error, ROQ_OK);
}

// A callback that returns nonzero stops the words, which is no error. The words and readings it
// gets are not ended by a NUL that it may count on, hence the sizes, and they live only until
// search() returns, so it must copy what it wants to keep.
int deliver(const Found& found, roq_word_callback callback, void* context) {
  for (const auto& [block, word] : found.words) {
    const std::string& reading = found.readings[block];
    if (callback(context, reading.data(), reading.size(), word.data(), word.size()) != 0) break;
  }
  return ROQ_OK;
}

// The reading or prefix given, as stored kana pairs: as it is, or from UTF-8.
int stored_reading(const char* reading, size_t size, bool utf8, std::string* stored,
                   roq_error* error) {
  // A null reading gets this far only with size 0, since search() refuses the others; it stands
  // for the empty reading.
  const std::string_view given(reading == nullptr ? "" : reading, size);
  if (!utf8) {
    stored->assign(given);
    return ROQ_OK;
  }
  roq::CodecFault fault;
  // The column counts bytes from 1: a fault at offset 3 is given as column 4.
  if (!roq::reading_from_utf8(given, *stored, fault))
    return report(error, ROQ_ERR_BAD_READING,
                  Status::at_line(Code::bad_reading_character, 0,
                                  std::uint32_t(fault.offset + 1)));
  return ROQ_OK;
}

// A lookup (limit 0) or a completion, as stored bytes or in UTF-8.
int search(const roq_dict* dict, const char* reading, size_t size, bool complete,
           size_t limit, bool utf8, roq_word_callback callback, void* context,
           roq_error* error) {
  // Checked before anything is read, so the steps below may use all three pointers.
  if (dict == nullptr || callback == nullptr || (reading == nullptr && size != 0))
    return report(error, ROQ_ERR_INVALID_ARGUMENT);
  return guarded(error, [&] {
    std::string stored;
    int code = stored_reading(reading, size, utf8, &stored, error);
    // The error has been filled by stored_reading already, as it is by take_words further down.
    if (code != ROQ_OK) return code;
    Found found;
    const Status status = complete ? dict->dict.complete(stored, limit, &found.blocks)
                                   : dict->dict.lookup(stored, &found.blocks);
    if (!status.ok()) return report(error, status);
    // Converted whole before the first call, so that an error gives no word.
    code = take_words(utf8, &found, error);
    if (code != ROQ_OK) return code;
    // take_words has set the error to ROQ_OK by now, so deliver needs no access to it.
    return deliver(found, callback, context);
  });
}

}  // namespace

extern "C" {

int roq_dict_open(const char* path, roq_dict** dict, roq_error* error) {
  if (path == nullptr) {
    // open_with is not reached on this path, so the handle is set to null here, as it is after
    // every other failed open.
    if (dict != nullptr) *dict = nullptr;
    return report(error, ROQ_ERR_INVALID_ARGUMENT);
  }
  return open_with(dict, error, [&](roq_dict& opened) {
    return roq::Dictionary::open(path, &opened.dict);
  });
}

int roq_dict_open_memory(const void* data, size_t size, roq_dict** dict, roq_error* error) {
  // Null data with size 0 is let through as an empty dictionary image, for from_memory to judge.
  if (data == nullptr && size != 0) {
    if (dict != nullptr) *dict = nullptr;
    return report(error, ROQ_ERR_INVALID_ARGUMENT);
  }
  return open_with(dict, error, [&](roq_dict& opened) {
    // Copied before the dictionary is opened on it, so the caller may free its own memory after
    // the call; `bytes` must stay unchanged as long as the dictionary reads it.
    opened.bytes.assign(static_cast<const char*>(data), size);
    return roq::Dictionary::from_memory(opened.bytes.data(), opened.bytes.size(), &opened.dict);
  });
}

// Null is allowed, as delete does nothing with it.
void roq_dict_close(roq_dict* dict) { delete dict; }

// A null dictionary gives ROQ_KIND_MAIN, so this call cannot serve to tell whether one is open.
int roq_dict_kind(const roq_dict* dict) {
  return dict != nullptr && dict->dict.kind() == roq::DictionaryKind::single_kanji
             ? ROQ_KIND_SINGLE_KANJI
             : ROQ_KIND_MAIN;
}

int roq_dict_reopen_if_changed(roq_dict* dict, int* switched, roq_error* error) {
  // Set first, so that it holds 0 on the ways out that never reach the reopening.
  if (switched != nullptr) *switched = 0;
  if (dict == nullptr) return report(error, ROQ_ERR_INVALID_ARGUMENT);
  return guarded(error, [&] {
    bool did = false;
    const Status status = dict->dict.reopen_if_changed(&did);
    // Passed on whatever the status says, so the caller reads the two results apart.
    if (switched != nullptr) *switched = did ? 1 : 0;
    return report(error, status);
  });
}

// The four calls from here on differ only in what they pass to search(): whether to complete, the
// limit, which a lookup does not use, and whether readings and words are in UTF-8 or as stored.
int roq_dict_lookup(const roq_dict* dict, const char* reading, size_t reading_size,
                    roq_word_callback callback, void* context, roq_error* error) {
  return search(dict, reading, reading_size, false, 0, false, callback, context, error);
}

int roq_dict_lookup_utf8(const roq_dict* dict, const char* reading, size_t reading_size,
                         roq_word_callback callback, void* context, roq_error* error) {
  return search(dict, reading, reading_size, false, 0, true, callback, context, error);
}

int roq_dict_complete(const roq_dict* dict, const char* prefix, size_t prefix_size, size_t limit,
                      roq_word_callback callback, void* context, roq_error* error) {
  return search(dict, prefix, prefix_size, true, limit, false, callback, context, error);
}

int roq_dict_complete_utf8(const roq_dict* dict, const char* prefix, size_t prefix_size,
                           size_t limit, roq_word_callback callback, void* context,
                           roq_error* error) {
  return search(dict, prefix, prefix_size, true, limit, true, callback, context, error);
}

// The texts are literals: they stay valid for good, need no freeing and are there even when memory
// has run out.
const char* roq_strerror(int code) {
  switch (code) {
    case ROQ_OK:
      return "no error";
    case ROQ_ERR_CANNOT_OPEN:
      return "the dictionary cannot be opened";
    case ROQ_ERR_READ_FAILED:
      return "the dictionary cannot be read";
    case ROQ_ERR_CUT_SHORT:
      return "the dictionary is cut short";
    case ROQ_ERR_DAMAGED:
      return "the dictionary is damaged";
    case ROQ_ERR_WRONG_MAGIC:
      return "not a ROQ dictionary";
    case ROQ_ERR_BAD_READING:
      return "the reading is not hiragana";
    case ROQ_ERR_EMPTY_READING:
      return "the reading is empty";
    case ROQ_ERR_NOT_CONVERTIBLE:
      return "a word has no UTF-8 form";
    case ROQ_ERR_INVALID_ARGUMENT:
      return "a needed pointer is NULL";
    case ROQ_ERR_NO_MEMORY:
      return "out of memory";
    case ROQ_ERR_TOO_LARGE:
      return "the file is larger than any dictionary";
    default:
      break;
  }
  return "unknown error";
}

// Returns the length of the whole text without its NUL, as snprintf does, so a result of `size` or
// more means that it was cut. With size 0 or a null buffer it only measures.
size_t roq_error_text(const roq_error* error, char* buffer, size_t size) {
  std::string text;
  try {
    if (error == nullptr) {
      text = roq_strerror(ROQ_ERR_INVALID_ARGUMENT);
    } else if (error->code == ROQ_ERR_NOT_CONVERTIBLE) {
      // Large enough: the words take 37 characters, a 64-bit offset at most 16 digits, and the NUL
      // one more, 54 in all.
      char at[64];
      std::snprintf(at, sizeof at, "a word at offset 0x%llX has no UTF-8 form",
                    static_cast<unsigned long long>(error->offset));
      // An ok status under another code means that status_of has no Status for it, and the code's
      // own words are taken below.
      text = at;
    } else if (const Status status = status_of(*error); !status.ok() || error->code == ROQ_OK) {
      text = status.to_string();
    } else {
      text = roq_strerror(error->code);
    }
  } catch (...) {
    text = roq_strerror(ROQ_ERR_NO_MEMORY);
  }
  if (size != 0 && buffer != nullptr) {
    // Leaves room for the NUL: a text of 12 bytes in a buffer of 8 gives 7 bytes and the NUL, and
    // the call returns 12.
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

}  // extern "C"
