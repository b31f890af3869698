import QtQuick
import QtTest
import Zorvel.Ui

// Texts written by the application pass through UiTranslator.tr; a binding that does so follows
// the handler, the switch and the direction.
Item {
    id: root
    width: 200
    height: 100

    Text {
        id: status_label
        text: UiTranslator.tr(MainWindow.status_text)
    }

    TestCase {
        name: "UiTranslator"
        when: windowShown

        function init() {
            Harness.reset()
            Harness.write_property("status_text", "空闲")
        }

        function test_before_the_hook_texts_are_unchanged() {
            compare(UiTranslator.enabled, false)
            compare(status_label.text, "空闲")
            Harness.install_stand_in_translator("A")
            compare(status_label.text, "空闲")
            compare(Harness.translate_calls(), 0)
        }

        function test_the_binding_follows_the_handler_the_switch_and_the_direction() {
            Harness.install_stand_in_translator("A")
            Harness.set_translator_enabled(true)
            compare(status_label.text, "A(空闲)→zh")

            MainWindow.english_ui = true
            compare(status_label.text, "A(空闲)→en")

            Harness.install_stand_in_translator("B")
            compare(status_label.text, "B(空闲)→en")

            Harness.set_translator_enabled(false)
            compare(status_label.text, "空闲")
        }

        function test_the_application_writing_the_text_again_is_not_needed() {
            Harness.install_stand_in_translator("T")
            Harness.set_translator_enabled(true)
            const calls = Harness.translate_calls()
            MainWindow.english_ui = true
            compare(status_label.text, "T(空闲)→en")
            verify(Harness.translate_calls() > calls)
        }

        function test_enabled_without_a_handler_gives_the_empty_text() {
            Harness.set_translator_enabled(true)
            compare(status_label.text, "")
        }
    }
}
