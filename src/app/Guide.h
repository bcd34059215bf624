#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// A step-by-step guide through the windows, read from a property list:
//
//   <dict>
//     <key>Title</key>  <string>Welcome</string>          (optional)
//     <key>Steps</key>
//     <array>
//       <dict>
//         <key>Target</key>    <string>frameLibrary</string>   (optional: a name of GuideTargets)
//         <key>Title</key>     <string>Pick a frame</string>
//         <key>Text</key>      <string>Double-click ...</string>
//         <key>Placement</key> <string>right</string>          (optional: auto, above, below, left, right)
//       </dict>
//       ...
//
// Texts are plain text. A step without a target, or whose target cannot be
// found when it is shown, is presented without an anchor.
class Guide {
public:
    enum class Placement { Automatic, Above, Below, Left, Right };

    struct Step {
        QString target;
        QString title;
        QString text;
        Placement placement = Placement::Automatic;
    };

    // nullopt with a message in *error for anything but a well-formed guide.
    static std::optional<Guide> fromFile(const QString& path, QString* error = nullptr);
    static std::optional<Guide> fromPropertyList(const QVariant& root, QString* error = nullptr);

    static std::optional<Placement> placementNamed(const QString& name);

    QString title;
    QList<Step> steps;
};
