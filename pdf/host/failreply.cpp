#include "failreply.h"

namespace {

// The kind in words; nothing where the failure's own text says all.
const char* wordsOf(FailKind kind) {
  switch (kind) {
    case FailKind::full: return "disk dolu";
    case FailKind::refused: return "erişim izni yok";
    case FailKind::missing: return "klasör ya da dosya bulunamadı";
    case FailKind::tooLarge: return "dosya bu disk için fazla büyük";
    case FailKind::badInput: return "dosya adı ya da yolu geçersiz";
    case FailKind::other: break;
  }
  return nullptr;
}

}  // namespace

unsigned statusOf(FailKind kind) {
  switch (kind) {
    case FailKind::full: return 507;
    case FailKind::refused: return 403;
    case FailKind::missing: return 404;
    case FailKind::tooLarge: return 413;
    case FailKind::badInput: return 400;
    case FailKind::other: break;
  }
  return 500;
}

void fail(Reply& r, const Fault& fault) {
  const char* words = wordsOf(fault.kind);
  fail(r, statusOf(fault.kind), words ? std::string(words) + ": " + fault.text : fault.text);
}
