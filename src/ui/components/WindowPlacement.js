.pragma library

// Where a separate window opens. A window manager would choose a place of its
// own, but not every desktop has one, and without one each window opens at the
// screen's top-left corner, over the main window's menus. So every separate
// window places itself relative to the window it belongs to (its transient
// parent): beside it when asked and the screen has room there, else centred
// on it, and never off the screen.

// The screen's rectangle, from a window's screen information.
function screenRect(win) {
    const s = win ? win.screen : null
    if (!s || !(s.width > 0) || !(s.height > 0))
        return { x: 0, y: 0, width: 1920, height: 1080 }
    return { x: s.virtualX || 0, y: s.virtualY || 0, width: s.width, height: s.height }
}

// The position for a window of size w × h belonging to `owner` ({x, y,
// width, height}) on the screen `scr`; `beside` prefers the owner's right
// side, then its left one.
function position(w, h, owner, scr, beside) {
    const gap = 8
    let x, y
    if (!owner || !(owner.width > 0) || !(owner.height > 0)) {
        x = scr.x + (scr.width - w) / 2
        y = scr.y + (scr.height - h) / 2
    } else if (beside && owner.x + owner.width + gap + w <= scr.x + scr.width) {
        x = owner.x + owner.width + gap
        y = owner.y
    } else if (beside && owner.x - gap - w >= scr.x) {
        x = owner.x - gap - w
        y = owner.y
    } else {
        x = owner.x + (owner.width - w) / 2
        y = owner.y + (owner.height - h) / 2
    }
    x = Math.max(scr.x, Math.min(x, scr.x + scr.width - w))
    y = Math.max(scr.y, Math.min(y, scr.y + scr.height - h))
    return { x: Math.round(x), y: Math.round(y) }
}

// Places `win` the first time it opens; later openings keep where the user
// left it.
function placeOnce(win, beside) {
    if (!win || win._placed)
        return
    win._placed = true
    const owner = win.transientParent
    const p = position(win.width, win.height, owner && owner.visible ? owner : null, screenRect(win), beside)
    win.x = p.x
    win.y = p.y
}
