// The C interface: a roq_dict owns a roq::Dictionary (and, when opened from memory, the copy of
// the bytes it reads), and every call turns a roq::Status into a roq_error. No C++ exception
// crosses into C: each entry point catches them all.
#include "roq/roqdic.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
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

int code_of(const Status& status) {
  using Code = Status::Code;
  switch (status.code()) {
    case Code::ok:
      return ROQ_OK;
    case Code::cannot_open:
      return ROQ_ERR_CANNOT_OPEN;
    case Code::read_failed:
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
  }
  return ROQ_ERR_DAMAGED;  // the builders' codes: no reader function returns them
}

// Fills *error, when there is one, and returns the code.
int report(roq_error* error, int code, const Status& status = Status()) {
  if (error != nullptr) {
    error->code = code;
    error->damage = status.code() == Status::Code::damaged ? int(status.damage()) : ROQ_DAMAGE_NONE;
    error->error_number = code == ROQ_ERR_CANNOT_OPEN || code == ROQ_ERR_READ_FAILED
                              ? status.error_number()
                              : 0;
    error->column = code == ROQ_ERR_BAD_READING ? status.column() : 0;
    error->offset = status.offset();
  }
  return code;
}

int report(roq_error* error, const Status& status) {
  return report(error, code_of(status), status);
}

// Runs `body`, which returns a roq_code, and turns an exception into one.
template <typename Body>
int guarded(roq_error* error, Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return report(error, ROQ_ERR_NO_MEMORY);
  } catch (...) {
    return report(error, ROQ_ERR_NO_MEMORY);  // the library throws nothing else
  }
}

// Opens through `open`, which fills the new roq_dict.
template <typename Open>
int open_with(roq_dict** dict, roq_error* error, Open open) noexcept {
  if (dict == nullptr) return report(error, ROQ_ERR_INVALID_ARGUMENT);
  *dict = nullptr;
  return guarded(error, [&] {
    auto opened = std::make_unique<roq_dict>();
    const Status status = open(*opened);
    if (!status.ok()) return report(error, status);
    *dict = opened.release();
    return report(error, ROQ_OK);
  });
}

// The words found for a reading, with the reading as the callback takes it.
struct Found {
  std::string reading;
  std::vector<std::string_view> words;
};

// Looks `reading` (kana pairs) up, and keeps the words found.
int find(const roq_dict& dict, std::string_view reading, Found* found, roq_error* error) {
  std::vector<roq::Block> blocks;
  const Status status = dict.dict.lookup(reading, &blocks);
  if (!status.ok()) return report(error, status);
  for (const roq::Block& block : blocks)
    for (std::string_view word : block.words()) found->words.push_back(word);
  return report(error, ROQ_OK);
}

int deliver(const Found& found, roq_word_callback callback, void* context) {
  for (std::string_view word : found.words) {
    if (callback(context, found.reading.data(), found.reading.size(), word.data(), word.size()) !=
        0)
      break;
  }
  return ROQ_OK;
}

}  // namespace

extern "C" {

int roq_dict_open(const char* path, roq_dict** dict, roq_error* error) {
  if (path == nullptr) {
    if (dict != nullptr) *dict = nullptr;
    return report(error, ROQ_ERR_INVALID_ARGUMENT);
  }
  return open_with(dict, error, [&](roq_dict& opened) {
    return roq::Dictionary::open(path, &opened.dict);
  });
}

int roq_dict_open_memory(const void* data, size_t size, roq_dict** dict, roq_error* error) {
  if (data == nullptr && size != 0) {
    if (dict != nullptr) *dict = nullptr;
    return report(error, ROQ_ERR_INVALID_ARGUMENT);
  }
  return open_with(dict, error, [&](roq_dict& opened) {
    opened.bytes.assign(static_cast<const char*>(data), size);
    return roq::Dictionary::from_memory(opened.bytes.data(), opened.bytes.size(), &opened.dict);
  });
}

void roq_dict_close(roq_dict* dict) { delete dict; }

int roq_dict_kind(const roq_dict* dict) {
  return dict != nullptr && dict->dict.kind() == roq::DictionaryKind::single_kanji
             ? ROQ_KIND_SINGLE_KANJI
             : ROQ_KIND_MAIN;
}

int roq_dict_lookup(const roq_dict* dict, const char* reading, size_t reading_size,
                    roq_word_callback callback, void* context, roq_error* error) {
  if (dict == nullptr || callback == nullptr || (reading == nullptr && reading_size != 0))
    return report(error, ROQ_ERR_INVALID_ARGUMENT);
  return guarded(error, [&] {
    Found found;
    found.reading.assign(reading, reading_size);
    const int code = find(*dict, found.reading, &found, error);
    if (code != ROQ_OK) return code;
    return deliver(found, callback, context);
  });
}

int roq_dict_lookup_utf8(const roq_dict* dict, const char* reading, size_t reading_size,
                         roq_word_callback callback, void* context, roq_error* error) {
  if (dict == nullptr || callback == nullptr || (reading == nullptr && reading_size != 0))
    return report(error, ROQ_ERR_INVALID_ARGUMENT);
  return guarded(error, [&] {
    const std::string_view utf8(reading, reading_size);
    std::string stored;
    roq::CodecFault fault;
    if (!roq::reading_from_utf8(utf8, stored, fault))
      return report(error, ROQ_ERR_BAD_READING,
                    Status::at_line(Status::Code::bad_reading_character, 0,
                                    std::uint32_t(fault.offset + 1)));
    Found found;
    int code = find(*dict, stored, &found, error);
    if (code != ROQ_OK) return code;
    // Converted whole before the first call, so that an error gives no word.
    std::string words;
    std::vector<std::size_t> ends;
    for (std::string_view word : found.words) {
      if (!roq::word_to_utf8(word, words, fault)) {
        const auto at = reinterpret_cast<const std::uint8_t*>(word.data()) - dict->dict.data();
        return report(error, ROQ_ERR_NOT_CONVERTIBLE,
                      Status::at_offset(Status::Code::damaged, std::uint64_t(at) + fault.offset));
      }
      ends.push_back(words.size());
    }
    found.reading.assign(utf8);
    found.words.clear();
    std::size_t begin = 0;
    for (std::size_t end : ends) {
      found.words.push_back(std::string_view(words).substr(begin, end - begin));
      begin = end;
    }
    return deliver(found, callback, context);
  });
}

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
      return "not a dictionary of either kind";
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

size_t roq_error_text(const roq_error* error, char* buffer, size_t size) {
  std::string text;
  try {
    if (error == nullptr) {
      text = roq_strerror(ROQ_ERR_INVALID_ARGUMENT);
    } else {
      text = roq_strerror(error->code);
      char at[48];
      if (error->code == ROQ_ERR_CUT_SHORT || error->code == ROQ_ERR_DAMAGED ||
          error->code == ROQ_ERR_NOT_CONVERTIBLE) {
        std::snprintf(at, sizeof at, " at offset 0x%llX",
                      static_cast<unsigned long long>(error->offset));
        text += at;
      } else if (error->code == ROQ_ERR_BAD_READING && error->column != 0) {
        std::snprintf(at, sizeof at, " at its byte %u", unsigned(error->column));
        text += at;
      }
      if (error->error_number != 0) {
        text += ": ";
        text += std::strerror(error->error_number);
      }
    }
  } catch (...) {
    text = roq_strerror(ROQ_ERR_NO_MEMORY);
  }
  if (size != 0) {
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

}  // extern "C"
