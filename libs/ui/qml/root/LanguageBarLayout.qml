import QtQml

// Geometry of the language bar's chips, from the hidden measuring elements. Where the window
// is too narrow for their natural widths beside the bar's right end (10 px apart at least),
// the service button gives way first, down to 120 px (its label elides), then the two
// language fields share what is left (their texts elide).
QtObject {
    id: layout

    // Written by Main.qml (the window and the measuring elements) and the bar.
    property real window_width: 1180
    property real service_label_width: 0
    property real source_field_width: 0
    property real target_field_width: 0
    // What the language bar's right end takes (sign-in chip, status pill, their spacing and the
    // bar's right padding); written by the bar.
    property real header_end_width: 0
    // Read of the root (bound by it).
    property bool page_session_running: false
    property int language_picker_side: 0

    readonly property real service_chip_natural_width: service_label_width + (page_session_running ? 20 : 42)
    readonly property real header_room: window_width - 252 - 12 - 29 - 40 - 10 - header_end_width
    readonly property real service_chip_width: {
        const excess = service_chip_natural_width + source_field_width + target_field_width - header_room
        const least = Math.min(service_chip_natural_width, 120)
        return Math.max(least, service_chip_natural_width - Math.max(0, excess))
    }
    readonly property real language_fields_room: Math.max(0, header_room - service_chip_width)
    readonly property real source_field_shown_width: shared_width(source_field_width, target_field_width,
                                                                  language_fields_room)
    readonly property real target_field_shown_width: shared_width(target_field_width, source_field_width,
                                                                  language_fields_room)
    readonly property real their_language_chip_x: service_chip_width + 264 + 29 + source_field_shown_width + 40
    readonly property real language_picker_x: language_picker_side === 0 ? service_chip_width + 264 + 29
                                                                         : their_language_chip_x

    // The width of one of two cells of natural widths `own` and `other` that share `room`: the
    // natural width while both fit, else half the room, or what the other leaves when the
    // other needs less than half.
    function shared_width(own: real, other: real, room: real): real {
        if (own + other <= room || own <= room / 2)
            return own
        return other < room / 2 ? room - other : room / 2
    }
}
