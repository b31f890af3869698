pragma Singleton
import QtQml
import Zorvel.Ui.Facade

// Run-time texts that the application writes (status lines, notices, messages) pass through
// tr on their way to the screen. A binding that calls tr reads enabled, to_english and
// revision through it, so it is evaluated again when any of them changes: when the interface
// language changes, when translation is switched on, or when the handler is replaced.
QtObject {
    readonly property bool enabled: MainWindow.ui_translator.enabled
    readonly property bool to_english: MainWindow.ui_translator.to_english
    readonly property int revision: MainWindow.ui_translator.revision

    function tr(text: string): string {
        if (!enabled)
            return text
        const english = to_english
        // Reading revision makes the calling binding depend on the installed handler too.
        return revision >= 0 ? MainWindow.ui_translator.translate(text, english) : text
    }
}
