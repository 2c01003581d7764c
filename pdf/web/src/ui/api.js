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
