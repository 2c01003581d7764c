// Laser pointer. The fading trail is not drawn yet: a laser contact adds
// nothing to the page.
export function laserAdd() {}
