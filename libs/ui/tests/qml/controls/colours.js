// The design's colour notation (#RRGGBB, or #RRGGBBAA with the alpha last) as a QML colour.
.pragma library

function design(hex) {
    if (hex === "transparent")
        return Qt.rgba(0, 0, 0, 0)
    const v = hex.replace("#", "")
    const byte = i => parseInt(v.substr(i, 2), 16) / 255
    return Qt.rgba(byte(0), byte(2), byte(4), v.length === 8 ? byte(6) : 1)
}

// Whether two colours are equal to within one step of 255 per channel.
function same(a, b) {
    return Math.abs(a.r - b.r) < 1.5 / 255 && Math.abs(a.g - b.g) < 1.5 / 255
        && Math.abs(a.b - b.b) < 1.5 / 255 && Math.abs(a.a - b.a) < 1.5 / 255
}

function text(c) {
    const h = x => ("0" + Math.round(x * 255).toString(16)).slice(-2).toUpperCase()
    return "#" + h(c.r) + h(c.g) + h(c.b) + h(c.a)
}
