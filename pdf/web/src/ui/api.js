// Host API wrappers. Every request carries the per-run session token, which
// the entry point hands over (from the records' K) before the first request.

let token = '';

export function useToken(k) {
  token = k;
}

export function api(p, o = {}) {
  return fetch('/api/' + p, { ...o, headers: { 'X-ZV': token, ...(o.headers || {}) } });
}

export function post(p, body) {
  return api(p, { method: 'POST', body });
}

// What a failed write's status says the user can do: the host answers each
// kind of file failure with its own status. Nothing for other failures, nor
// when no answer came.
export const FAIL_TEXTS = {
  507: 'Disk dolu: biraz yer açıp yeniden dene.',
  403: 'Yazma izni yok: klasör salt okunur ya da dosya başka bir programda açık olabilir.',
  404: 'Klasör bulunamadı: USB bellek çıkarılmış ya da klasör silinmiş olabilir.',
  413: 'Dosya bu disk için fazla büyük.',
  400: 'Dosya adı bu diskte kullanılamıyor: çok uzun ya da geçersiz karakterler içeriyor.',
};

export const failText = (status) => FAIL_TEXTS[status] || '';

// A notice followed by what the status adds to it.
export const withFailure = (text, status) => (failText(status) ? text + ' ' + failText(status) : text);

// An error that keeps the status of the reply that failed.
export function failedReply(r, message) {
  return Object.assign(new Error(message || 'HTTP ' + r.status), { status: r.status });
}
