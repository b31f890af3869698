import QtQuick
import Zorvel.Ui

// The heading above the settings of the chosen personal-key provider.
SectionTitle {
    objectName: "ProviderSettingsHeader"
    height: 47.5
    title: {
        const index = MainWindow.provider_index
        return index === 0 ? Tr.pick("豆包同声传译 设置", "Doubao Interpreter settings")
            : index === 1 ? Tr.pick("Gemini Live 设置", "Gemini Live settings")
            : index === 2 ? Tr.pick("OpenAI Realtime 设置", "OpenAI Realtime settings")
            : index === 3 ? Tr.pick("千问 Live 设置", "Qwen Live settings") : ""
    }
}
