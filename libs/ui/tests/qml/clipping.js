// What a clipping view lets through: the part of an item outside the view, and the window's
// pixels there.
.pragma library

// The part of `item` (window coordinates, within `window`) above or below `view`.
function outside_part(item, view, window) {
    const box = item.mapToItem(null, 0, 0, item.width, item.height)
    const top = view.mapToItem(null, 0, 0).y
    const bottom = top + view.height
    let y0 = box.y
    let y1 = box.y + box.height
    if (y0 < top)
        y1 = Math.min(y1, top)
    else
        y0 = Math.max(y0, bottom)
    y0 = Math.max(0, Math.ceil(y0))
    y1 = Math.min(window.height, Math.floor(y1))
    return Qt.rect(Math.ceil(box.x), y0, Math.floor(box.width), Math.max(0, y1 - y0))
}

// The pixels of `window` over `area`, one text per pixel, grabbed by the TestCase `test` after a
// repaint of the whole window (otherwise it repaints only what changed).
function pixels(test, window, area) {
    window.width = window.width + 1
    test.waitForRendering(window.contentItem)
    window.width = window.width - 1
    test.waitForRendering(window.contentItem)
    const image = test.grabImage(window.contentItem)
    const list = []
    for (let y = area.y; y < area.y + area.height; ++y) {
        for (let x = area.x; x < area.x + area.width; ++x)
            list.push(String(image.pixel(x, y)))
    }
    return list
}
