// GnuTLS's headers declare its allocator variables dllimport on Windows, so a
// caller reads gnutls_free through the import pointer __imp_gnutls_free. The
// static library defines the variable itself and no import library supplies
// the pointer: this file does, as the linker's auto-import would for a DLL.
extern "C" {
extern void (*gnutls_free)(void*);
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the compiler emits.
void (**__imp_gnutls_free)(void*) = &gnutls_free;
}
