import QtQml

// Geometry of the language bar's chips, from the hidden measuring elements. Where the page is
// too narrow for their natural widths beside the status pill (10 px apart at least), they give
// way in turn, each down to its least: the service button to 120 px (its label elides), the two
// language fields to 80 px each (they share what is left; their texts elide), the sign-in chip
// to 80 px (its name elides), then the service button to 90 px. The status pill keeps its
// width. The page is at least as wide as the bar with every chip at its least
// (`least_page_width`); narrower, the shell scrolls.
QtObject {
    id: layout

    // Written by Main.qml (the shell's width and the measuring elements) and the bar (the status
    // pill's width and the sign-in chip's natural width).
    property real shell_width: 1180
    property real service_label_width: 0
    property real source_field_width: 0
    property real target_field_width: 0
    property real status_width: 0
    property real chip_natural_width: 0
    // Read of the root (bound by it).
    property bool page_session_running: false
    property int language_picker_side: 0

    readonly property real service_chip_natural_width: service_label_width + (page_session_running ? 20 : 42)
    // The bar's fixed parts: 12 px padding, the divider's 29, the swap button's 40, 10 px before
    // the chip and 10 between the chip and the pill, the pill and 16 px padding.
    readonly property real fixed_width: 12 + 29 + 40 + 10 + 10 + status_width + 16
    readonly property real fields_natural_width: source_field_width + target_field_width
    readonly property real fields_least_width: Math.min(source_field_width, 80) + Math.min(target_field_width, 80)
    readonly property real least_page_width: fixed_width + Math.min(service_chip_natural_width, 90)
                                             + fields_least_width + Math.min(chip_natural_width, 80)
    // The chips' widths on the page: [service button, the two fields together, sign-in chip].
    readonly property var chip_widths: {
        const widths = [service_chip_natural_width, fields_natural_width, chip_natural_width]
        let excess = widths[0] + widths[1] + widths[2] - (shell_width - 252 - fixed_width)
        const steps = [[0, Math.min(service_chip_natural_width, 120)], [1, fields_least_width],
                       [2, Math.min(chip_natural_width, 80)], [0, Math.min(service_chip_natural_width, 90)]]
        for (const [cell, least] of steps) {
            const given = Math.max(0, Math.min(excess, widths[cell] - least))
            widths[cell] -= given
            excess -= given
        }
        return widths
    }
    readonly property real service_chip_width: chip_widths[0]
    readonly property real sign_in_chip_width: chip_widths[2]
    // What the bar's right end takes: the sign-in chip, the status pill, the 10 px between them
    // and the bar's right padding.
    readonly property real header_end_width: sign_in_chip_width + 10 + status_width + 16
    readonly property real header_room: shell_width - 252 - 12 - 29 - 40 - 10 - header_end_width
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
