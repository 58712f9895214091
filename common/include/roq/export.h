/* ROQDIC_API marks what the shared library exports: the C interface and the public C++ classes
 * and functions. Everything else in it is built with hidden visibility and stays inside. */
#ifndef ROQ_EXPORT_H
#define ROQ_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define ROQDIC_API __attribute__((visibility("default")))
#else
#define ROQDIC_API
#endif

#endif /* ROQ_EXPORT_H */
