// Thumbnail strip. The strip has no pictures yet, so there is nothing to
// redraw after a change.
import { hear } from '../news.js';

export function refreshThumb() {}

hear('inkChanged', refreshThumb);
