import QtQuick
import QtTest
import Zorvel.Ui

// The palette against the design's table, as the interface reads it. The table keeps the
// design's notation, #RRGGBB or #RRGGBBAA with the alpha last; a QML colour string carries the
// alpha first (#AARRGGBB), so the test converts each value before comparing.
Item {
    id: root
    width: 200
    height: 200

    Rectangle {
        id: swatch
        anchors.fill: parent
        color: ThemePalette.surface
    }

    TestCase {
        name: "ThemePalette"
        when: windowShown

        // name, light, dark
        readonly property var colours: [
            ["accent", "#2F6FEB", "#5A8CF0"],
            ["accent_deep", "#255AC0", "#77A2F4"],
            ["accent_active", "#2963D2", "#6A98F3"],
            ["on_accent", "#FFFFFF", "#0E1A33"],
            ["accent_tint_10", "#2F6FEB1A", "#5A8CF01A"],
            ["background", "#FAFAFA", "#1F1F1F"],
            ["border", "#E5E5E5", "#363636"],
            ["border_subtle", "#EDEDED", "#2D2D2D"],
            ["danger", "#DC2626", "#F06363"],
            ["danger_tint_30", "#DC26264D", "#F063634D"],
            ["danger_deep", "#C12825", "#F27673"],
            ["danger_tint_10", "#DC26261A", "#F063631A"],
            ["text_strong", "#2B2B2B", "#CCCCCC"],
            ["text", "#111111", "#ECECEC"],
            ["accent_tint_30", "#2F6FEB4D", "#5A8CF04D"],
            ["text_tint_5", "#1111110D", "#ECECEC0D"],
            ["accent_tint_65", "#2F6FEBA6", "#5A8CF0A6"],
            ["text_tint_22", "#11111138", "#ECECEC38"],
            ["text_muted", "#6B6B6B", "#A1A1A1"],
            ["scrim", "#11111161", "#00000099"],
            ["text_tint_9", "#11111117", "#ECECEC17"],
            ["text_tint_30", "#1111114D", "#ECECEC4D"],
            ["icon", "#636363", "#D1D1D1"],
            ["icon_alt", "#636363", "#D1D1D1"],
            ["text_placeholder", "#8B8B8B", "#9F9F9F"],
            ["surface_track", "#FCFCFC", "#2C2C2C"],
            ["surface_muted", "#F4F4F4", "#313131"],
            ["surface_raised", "#FFFFFF", "#373737"],
            ["shadow", "#11111114", "#00000066"],
            ["surface_sunken", "#F1F1F1", "#101010"],
            ["success", "#17A34A", "#3EC46D"],
            ["success_tint_12", "#17A34A1F", "#3EC46D1F"],
            ["surface", "#FFFFFF", "#2A2A2A"],
            ["warning", "#EAB308", "#E8C14A"],
            ["warning_deep", "#7F6423", "#E8C14A"],
            ["warning_tint_16", "#EAB30829", "#E8C14A29"],
        ]
        readonly property var constants: [
            ["animation_long", 200], ["animation_short", 150],
            ["radius_large", 16], ["radius_medium", 12], ["radius_small", 8],
            ["space_4", 4], ["space_8", 8], ["space_12", 12], ["space_16", 16],
            ["space_20", 20], ["space_24", 24], ["space_32", 32],
            ["size_32", 32], ["size_16", 16], ["size_20", 20], ["size_14", 14],
            ["size_24", 24], ["size_12", 12],
        ]

        // "#RRGGBBAA" (alpha last) → "#AARRGGBB" (QML); "#RRGGBB" stays.
        function qml_colour(design) {
            return design.length === 9 ? "#" + design.substr(7, 2) + design.substr(1, 6) : design
        }

        function check_theme(dark) {
            Harness.set_dark_mode(dark)
            compare(ThemePalette.dark, dark)
            for (const [name, light, dark_value] of colours) {
                const expected = qml_colour(dark ? dark_value : light)
                verify(Qt.colorEqual(ThemePalette[name], expected),
                       `${name} (${dark ? "dark" : "light"}): ${ThemePalette[name]} != ${expected}`)
            }
            for (const [name, value] of constants)
                compare(ThemePalette[name], value, name)
        }

        function init() {
            Harness.reset()
        }

        function test_light_and_dark_values() {
            compare(colours.length + constants.length + 1, 55)
            check_theme(false)
            check_theme(true)
            check_theme(false)
        }

        function test_a_translucent_colour_keeps_its_alpha() {
            // A byte-order slip would turn alpha 0x1A into a red channel or drop it.
            const tint = ThemePalette.accent_tint_10
            fuzzyCompare(tint.a, 26 / 255, 0.002)
            fuzzyCompare(tint.r, 0x2F / 255, 0.002)
        }

        function test_the_interface_flips_the_switch_and_bindings_follow() {
            verify(Qt.colorEqual(swatch.color, "#FFFFFF"))
            ThemePalette.dark = !ThemePalette.dark
            verify(Qt.colorEqual(swatch.color, "#2A2A2A"))
            compare(Harness.count("appearance_changed"), 0, "the palette itself invokes nothing")
        }
    }
}
