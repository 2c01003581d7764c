// Host API wrappers. Every request carries the per-run session token.

export const K = new URLSearchParams(location.search).get('k') || '';

export function api(p, o = {}) {
  return fetch('/api/' + p, { ...o, headers: { 'X-ZV': K, ...(o.headers || {}) } });
}

export function post(p, body) {
  return api(p, { method: 'POST', body });
}
