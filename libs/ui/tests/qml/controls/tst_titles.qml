import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// The section title and the title-and-caption block.
Item {
    id: root
    width: 500
    height: 400

    SectionTitle { id: section; width: 300; height: 40; title: "音频设备" }
    TitleCaption { id: block; y: 60; width: 300; title: "界面语言" }
    Text { id: m12; visible: false; font.pixelSize: 12 }

    TestCase {
        name: "Titles"
        when: windowShown

        function init() {
            Harness.set_dark_mode(false)
            section.compact = false
            block.caption = ""
            block.show_divider = true
        }

        function test_section_title() {
            const text = findChild(section, "SectionTitleText")
            compare([text.y, text.height, text.font_size, text.font_weight], [20, 19.5, 13, 600])
            section.compact = true
            compare(text.y, 4)
            verify(Colours.same(text.color, Colours.design("#111111")))
            Harness.set_dark_mode(true)
            verify(Colours.same(text.color, Colours.design("#ECECEC")))
            compare(Harness.accessible_nodes(section).map(n => n.role + ":" + n.name), ["heading:音频设备"])
        }

        function test_title_caption_heights_data() {
            return [
                { tag: "empty with divider", caption: "", divider: true, lines: 0, height: 46 },
                { tag: "empty without divider", caption: "", divider: false, lines: 0, height: 45 },
                { tag: "one line", caption: "切换后立即生效。", divider: false, lines: 1, height: 18 + 47 },
                { tag: "two lines with divider", caption: "切换后立即生效，", divider: true, lines: 2, height: 36 + 48 },
            ]
        }
        function test_title_caption_heights(data) {
            block.show_divider = data.divider
            block.caption = data.lines === 2 ? data.caption.repeat(8) : data.caption
            const caption = findChild(block, "TitleCaptionCaption")
            if (data.lines === 2)
                verify(caption.line_count >= 2)
            const want = data.lines === 2 ? caption.line_count * 18 + 48 : data.height
            compare(block.height, want)
            compare(caption.visible, data.lines > 0)
            const divider = findChild(block, "TitleCaptionDivider")
            compare(divider.visible, data.divider)
            compare(divider.y, block.height - 1)
            const title = findChild(block, "TitleCaptionTitle")
            compare([title.y, title.height], [12, 21])
            if (data.lines > 0)
                compare(caption.y, 35)
        }

        function test_title_caption_colours() {
            block.caption = "说明"
            Harness.set_dark_mode(true)
            verify(Colours.same(findChild(block, "TitleCaptionTitle").color, Colours.design("#ECECEC")))
            verify(Colours.same(findChild(block, "TitleCaptionCaption").color, Colours.design("#A1A1A1")))
            verify(Colours.same(findChild(block, "TitleCaptionDivider").color, Colours.design("#363636")))
        }
    }
}
