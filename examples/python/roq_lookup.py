#!/usr/bin/env python3
"""Looks readings up in a dictionary through libroqdic's C interface (ctypes).

    python3 roq_lookup.py [--library PATH] [--complete LIMIT] DICTIONARY READING...

prints, for each READING (hiragana, UTF-8), the words the input method finds, one line each:
the reading, a space, and the words separated by spaces. With --complete, the first LIMIT
readings that begin with READING, each on such a line. Exit status: 0 when every reading was
found, 1 when one was not, 2 on an error.

The library is found as the dynamic loader finds libroqdic.so.1 (LD_LIBRARY_PATH, the system's
paths), or at --library PATH.
"""

import ctypes
import sys


class Error(Exception):
    """A roq_error: its code and the library's English sentence for it."""

    def __init__(self, code, text):
        super().__init__(text)
        self.code = code


class _Error(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("damage", ctypes.c_int),
                ("error_number", ctypes.c_int), ("column", ctypes.c_uint32),
                ("offset", ctypes.c_uint64)]


_WordCallback = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char),
                                 ctypes.c_size_t, ctypes.POINTER(ctypes.c_char), ctypes.c_size_t)

KIND_MAIN, KIND_SINGLE_KANJI = 0, 1


class Library:
    """libroqdic.so.1, with the signatures of the functions used here."""

    def __init__(self, path="libroqdic.so.1"):
        lib = ctypes.CDLL(path)
        lib.roq_dict_open.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p),
                                      ctypes.POINTER(_Error)]
        lib.roq_dict_open_memory.argtypes = [ctypes.c_char_p, ctypes.c_size_t,
                                             ctypes.POINTER(ctypes.c_void_p),
                                             ctypes.POINTER(_Error)]
        lib.roq_dict_close.argtypes = [ctypes.c_void_p]
        lib.roq_dict_close.restype = None
        lib.roq_dict_kind.argtypes = [ctypes.c_void_p]
        lib.roq_dict_lookup_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                             _WordCallback, ctypes.c_void_p,
                                             ctypes.POINTER(_Error)]
        lib.roq_dict_complete_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                               ctypes.c_size_t, _WordCallback, ctypes.c_void_p,
                                               ctypes.POINTER(_Error)]
        lib.roq_dict_reopen_if_changed.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                   ctypes.POINTER(_Error)]
        lib.roq_error_text.argtypes = [ctypes.POINTER(_Error), ctypes.c_char_p, ctypes.c_size_t]
        lib.roq_error_text.restype = ctypes.c_size_t
        lib.roq_version_string.restype = ctypes.c_char_p
        self.lib = lib

    def version(self):
        return self.lib.roq_version_string().decode("ascii")

    def check(self, code, error):
        if code != 0:
            size = self.lib.roq_error_text(ctypes.byref(error), None, 0) + 1
            text = ctypes.create_string_buffer(size)
            self.lib.roq_error_text(ctypes.byref(error), text, size)
            raise Error(code, text.value.decode("utf-8", "replace"))


class Dictionary:
    """An open dictionary; close() or a with block frees it."""

    def __init__(self, library, path=None, data=None):
        self._library = library
        self._handle = ctypes.c_void_p()
        error = _Error()
        lib = library.lib
        if data is not None:
            code = lib.roq_dict_open_memory(data, len(data), ctypes.byref(self._handle),
                                            ctypes.byref(error))
        else:
            code = lib.roq_dict_open(path.encode(), ctypes.byref(self._handle), ctypes.byref(error))
        library.check(code, error)

    def kind(self):
        return self._library.lib.roq_dict_kind(self._handle)

    def lookup(self, reading):
        """The words found for a reading (hiragana), in stored order; [] when not found."""
        return [word for _, word in self._search(self._library.lib.roq_dict_lookup_utf8, reading)]

    def complete(self, prefix, limit):
        """(reading, word) for each word of the first `limit` blocks whose reading begins with
        `prefix`, in stored order."""
        return self._search(self._library.lib.roq_dict_complete_utf8, prefix, limit)

    def reopen_if_changed(self):
        """Takes the file anew when it was rebuilt and the new one is healthy; True if it did."""
        switched = ctypes.c_int()
        error = _Error()
        code = self._library.lib.roq_dict_reopen_if_changed(self._handle, ctypes.byref(switched),
                                                            ctypes.byref(error))
        self._library.check(code, error)
        return bool(switched.value)

    def _search(self, function, reading, *limit):
        found = []

        def take(_context, reading, reading_size, word, word_size):
            found.append((ctypes.string_at(reading, reading_size).decode("utf-8"),
                          ctypes.string_at(word, word_size).decode("utf-8")))
            return 0

        error = _Error()
        encoded = reading.encode("utf-8")
        code = function(self._handle, encoded, len(encoded), *limit, _WordCallback(take), None,
                        ctypes.byref(error))
        self._library.check(code, error)
        return found

    def close(self):
        if self._handle:
            self._library.lib.roq_dict_close(self._handle)
            self._handle = ctypes.c_void_p()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def main(argv):
    library_path = "libroqdic.so.1"
    limit = None
    if len(argv) > 2 and argv[1] == "--library":
        library_path = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) > 2 and argv[1] == "--complete" and argv[2].isdigit():
        limit = int(argv[2])
        argv = argv[:1] + argv[3:]
    if len(argv) < 3:
        print("usage: roq_lookup.py [--library PATH] [--complete LIMIT] DICTIONARY READING...",
              file=sys.stderr)
        return 2
    try:
        library = Library(library_path)
        status = 0
        with Dictionary(library, path=argv[1]) as dictionary:
            for reading in argv[2:]:
                if limit is None:
                    found = [(reading, word) for word in dictionary.lookup(reading)]
                else:
                    found = dictionary.complete(reading, limit)
                if not found:
                    status = 1
                # One line a reading, its words in the order found.
                lines = {}
                for found_reading, word in found:
                    lines.setdefault(found_reading, []).append(word)
                for found_reading, words in lines.items():
                    print(found_reading, " ".join(words))
        return status
    except OSError as e:
        print(f"roq_lookup.py: {e}", file=sys.stderr)
        return 2
    except Error as e:
        print(f"roq_lookup.py: {argv[1]}: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
