#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

namespace mendrel {

enum class Mode { Apply, Create };
enum class CheckMark { A1, A2, A3, B1, B2, B3 };
enum class NameLabel { File, Ips, Source, Target };
enum class Option { Backup, Multi, Associate };

// What the Apply panel holds: the file to patch and the patch (FilePath, FileTitle, PatchPath and
// PatchTitle in Apply mode). A path and its title are set and emptied together.
struct ApplyChoices {
    QString filePath;
    QString fileTitle;
    QString patchPath;
    QString patchTitle;
};

// What the Create panel holds: the sources, in the order the dialog gave them, and their names
// joined by "; " (FileTitle in Create mode); the target; and, once Create is pressed, the patch to
// make in the target's folder (PatchPath, with its trailing separator, and PatchTitle).
struct CreateChoices {
    QStringList sourcePaths;
    QString sourceTitles;
    QString targetPath;
    QString targetTitle;
    QString patchFolder;
    QString patchTitle;
};

// The prompts the name labels show while nothing is chosen.
inline constexpr const char* kFilePrompt = "Click the file button to select a file";
inline constexpr const char* kIpsPrompt = "Click the Ips button to select an Ips Patch";
inline constexpr const char* kSourcePrompt = "Click the source button to select the source file(s)";
inline constexpr const char* kTargetPrompt = "Click the target button to select the target file";

// Everything the main window shows and the user chooses: the mode, each panel's choices, the six
// step check marks, the status line and the three options. The workflows and the
// settings change it; the window draws it whenever `changed` is emitted.
class MainWindowModel final : public QObject {
    Q_OBJECT

public:
    explicit MainWindowModel(QObject* parent = nullptr);

    Mode mode() const { return m_mode; }
    const ApplyChoices& applyChoices() const { return m_apply; }
    const CreateChoices& createChoices() const { return m_create; }
    const QString& status() const { return m_status; }
    bool isCheckMarkVisible(CheckMark mark) const;
    bool option(Option option) const;
    // What a name label shows: the chosen name its panel holds, or its prompt.
    QString nameLabelText(NameLabel label) const;

    // A title toggle's click: the mode is (re)started with nothing chosen and no marks;
    // the status line keeps its text.
    void resetToMode(Mode mode);
    // A title caption's click, and the first step of every step button: switches only when
    // the other mode is current, so the choices made in this mode survive.
    void enterMode(Mode mode);

    void setApplyChoices(const ApplyChoices& choices);
    void setCreateChoices(const CreateChoices& choices);
    // Both panels' choices go; the marks and the status line stay.
    void clearSelections();
    void showCheckMark(CheckMark mark);
    void hideCheckMarks();
    void setStatus(const QString& text);
    void setOption(Option option, bool on);

signals:
    void changed();

private:
    Mode m_mode = Mode::Apply;
    ApplyChoices m_apply;
    CreateChoices m_create;
    std::array<bool, 6> m_visibleMarks{};
    QString m_status = QStringLiteral("First, select the file to patch.");
    std::array<bool, 3> m_options{true, false, true}; // Backup, Multi, Associate as designed
};

} // namespace mendrel
