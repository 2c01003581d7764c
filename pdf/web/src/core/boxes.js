// A spatial index over the paint boxes of one page's items (an R-tree from
// rbush), so that a redraw of a region and the eraser's hit test look only
// at the items near it instead of walking a page of thousands.
//
// The index follows the page list it was last synced with: `sync(list)`
// brings it up to date with whatever list the page holds now. Appending to
// the same list and taking items off its end are cheap; any other change
// (a new list after erasing, undo of a whole-page step) is found by walking
// the list once and comparing items by identity, which costs far less than
// rebuilding the tree, and only the items that came or went touch the tree.
// A list changed in place in any other way (same length, same last item)
// cannot be told apart: such a change installs a new list, or calls
// forgetBoxes for the page.
import RBush from 'rbush';
import { paintBox } from './ink.js';

const REBUILD_SHARE = 0.5;   // more new items than this share: bulk-load afresh
const BULK_MIN = 64;         // appending this many or more bulk-loads them
const PREPARE_CHUNK = 2000;  // items indexed per step of prepare

function entry(it, i) {
  const b = paintBox(it);
  if (!b) return null;
  return { minX: b[0], minY: b[1], maxX: b[2], maxY: b[3], it, i, seen: 0 };
}

export class BoxIndex {
  constructor() {
    this.tree = new RBush();
    this.list = null;
    this.ents = [];           // by list position; null for a malformed item
    this.byItem = new Map();  // item -> entry
    this.holes = new Map();   // position -> malformed item (not in the tree)
    this.dead = new Set();    // entries left in the tree after their items went (see replaced)
    this.stamp = 0;
  }

  // Brings the index up to date with `list`; returns the index.
  sync(list) {
    if (list === this.list && this.ents.length <= list.length && this.prefixOk()) {
      this.append(list);
    } else if (list === this.list && this.ents.length > list.length && this.tailOnly(list)) {
      this.trim(list.length);
    } else {
      this.resync(list);
    }
    this.list = list;
    return this;
  }

  prefixOk() {
    const n = this.ents.length;
    return n === 0 || this.list[n - 1] === this.itemAt(n - 1);
  }

  itemAt(i) {
    const e = this.ents[i];
    return e ? e.it : this.holes.get(i);
  }

  tailOnly(list) {
    const n = list.length;
    return n === 0 || list[n - 1] === this.itemAt(n - 1);
  }

  // Indexes the items from the end of the index up to position `to`; many
  // at once are bulk-loaded, which is far quicker than inserting each.
  append(list, to = list.length) {
    const from = this.ents.length;
    if (to - from < BULK_MIN) {
      for (let i = from; i < to; i++) this.add(list[i], i);
      return;
    }
    const batch = [];
    for (let i = from; i < to; i++) {
      const e = entry(list[i], i);
      this.ents[i] = e;
      if (e) { this.byItem.set(e.it, e); batch.push(e); } else this.holes.set(i, list[i]);
    }
    this.tree.load(batch);
  }

  // Indexes `list` a part at a time while more() says there is time; true
  // once the index is up to date with it. A page full of ink is so indexed
  // ahead of its first use, between frames.
  prepare(list, more) {
    if (this.list !== null && list !== this.list) this.sync(list);
    if (!this.bury(more)) return false;
    this.list = list;
    while (this.ents.length < list.length) {
      if (!more()) return false;
      this.append(list, Math.min(list.length, this.ents.length + PREPARE_CHUNK));
    }
    return true;
  }

  // Takes the entries of replaced items out of the tree while more() says
  // there is time; true once none is left.
  bury(more) {
    let n = 0;
    for (const e of this.dead) {
      if ((++n & 63) === 0 && !more()) return false;
      this.tree.remove(e);
      this.dead.delete(e);
    }
    return true;
  }

  clearTree() {
    this.tree.clear();
    this.dead.clear();
  }

  add(it, i) {
    const e = entry(it, i);
    this.ents[i] = e;
    if (e) { this.byItem.set(it, e); this.tree.insert(e); } else this.holes.set(i, it);
  }

  trim(n) {
    for (let i = this.ents.length - 1; i >= n; i--) {
      const e = this.ents[i];
      if (!e) { this.holes.delete(i); continue; }
      this.tree.remove(e);
      if (this.byItem.get(e.it) === e) this.byItem.delete(e.it);
    }
    this.ents.length = n;
  }

  // Walks the new list: items already indexed keep their entry (with the new
  // position), new ones are added, and entries not seen again are removed.
  // An entry is marked seen with this walk's stamp; a second occurrence of
  // one item gets an entry of its own. The walk keeps pace with the old
  // list, so the long runs an erasing or an undo leaves as they were cost
  // one comparison per item; only where the lists differ is an item looked
  // up, and the old list's walk then goes on after the entry found.
  resync(list) {
    const stamp = ++this.stamp;
    const fresh = [];
    const ents = new Array(list.length);
    const holes = new Map();
    const old = this.ents;
    let j = 0;
    for (let i = 0; i < list.length; i++) {
      const it = list[i];
      let e = j < old.length ? old[j] : null;
      if (!e || e.it !== it || e.seen === stamp) e = this.byItem.get(it);
      if (e && e.seen !== stamp) {
        e.seen = stamp;
        if (old[e.i] === e && e.i >= j) j = e.i + 1;
        e.i = i;
        ents[i] = e;
        continue;
      }
      const n = entry(it, i);
      ents[i] = n;
      if (n) { n.seen = stamp; fresh.push(n); } else holes.set(i, it);
    }
    if (fresh.length > list.length * REBUILD_SHARE) {
      this.clearTree();
      this.tree.load(ents.filter(Boolean));
      this.byItem = new Map();
      for (const e of ents) if (e) this.byItem.set(e.it, e);
    } else {
      for (const e of this.ents) {
        if (!e || e.seen === stamp) continue;
        this.tree.remove(e);
        if (this.byItem.get(e.it) === e) this.byItem.delete(e.it);
      }
      for (const e of fresh) this.byItem.set(e.it, e);
      if (fresh.length < BULK_MIN) for (const e of fresh) this.tree.insert(e);
      else this.tree.load(fresh);
    }
    this.ents = ents;
    this.holes = holes;
  }

  // The index's list with the items at the positions `changed` names
  // ({ i, now }, by position) replaced by the items `now`, as an eraser
  // sample leaves it, is `list`: only those items leave or join the tree,
  // and the rest keep their entries at their new positions, without the
  // walk that compares the lists. Falls back on sync when the index does
  // not hold the list the change was made to. The entries of the items
  // replaced stay in the tree, left out of every search, until bury takes
  // them out between frames (an eraser drag replaces items every frame,
  // and taking each out of the tree at once costs more than the rest).
  replaced(old, list, changed) {
    if (old !== this.list || this.ents.length !== old.length) return this.sync(list);
    const ents = new Array(list.length), holes = new Map(), was = this.ents;
    let n = 0, o = 0;
    const keep = (to) => {
      for (; o < to; o++, n++) {
        const e = was[o];
        if (e) { e.i = n; ents[n] = e; } else holes.set(n, this.holes.get(o));
      }
    };
    for (const c of changed) {
      keep(c.i);
      const e = was[o++];
      if (e) {
        this.dead.add(e);
        if (this.byItem.get(e.it) === e) this.byItem.delete(e.it);
      }
      for (const it of c.now) {
        const f = entry(it, n);
        ents[n] = f;
        if (f) { this.byItem.set(it, f); this.tree.insert(f); } else holes.set(n, it);
        n++;
      }
    }
    keep(was.length);
    if (n !== list.length) {
      // Not the change that made the list: indexed afresh.
      this.clearTree();
      Object.assign(this, { list: null, ents: [], byItem: new Map(), holes: new Map() });
      return this.sync(list);
    }
    this.ents = ents;
    this.holes = holes;
    this.list = list;
    return this;
  }

  // The entry held now for the item of entry e, found by an earlier search:
  // e itself, or the item's new entry where it was indexed afresh; null
  // once the item has left the list.
  current(e) {
    if (this.ents[e.i] === e) return e;
    const f = this.byItem.get(e.it);
    return f && this.ents[f.i] === f ? f : null;
  }

  // Items whose paint box meets the box [x0, y0, x1, y1], in list order.
  search(x0, y0, x1, y1) {
    let found = this.tree.search({ minX: x0, minY: y0, maxX: x1, maxY: y1 });
    if (this.dead.size) found = found.filter((e) => !this.dead.has(e));
    found.sort((a, b) => a.i - b.i);
    return found;
  }
}

// One index per page key of each document record, dropped with the record.
const perOwner = new WeakMap();

function indexOf(owner, k) {
  let m = perOwner.get(owner);
  if (!m) { m = new Map(); perOwner.set(owner, m); }
  let ix = m.get(k);
  if (!ix) { ix = new BoxIndex(); m.set(k, ix); }
  return ix;
}

export const boxIndex = (owner, k, list) => indexOf(owner, k).sync(list);

// Brings page k's index up to date with `list` while more() allows; true
// when it is.
export const prepareBoxes = (owner, k, list, more) => indexOf(owner, k).prepare(list, more);

// Page k's list `old` became `list` by the replacements `changed` (see
// BoxIndex.replaced).
export const replacedBoxes = (owner, k, old, list, changed) => indexOf(owner, k).replaced(old, list, changed);

export function forgetBoxes(owner, k) {
  const m = perOwner.get(owner);
  if (m) m.delete(k);
}
