// Laser pointer. (being written)
export function laserAdd(e, start) {}
