#pragma once

#include <QObject>

class QAction;
class QLineEdit;

// The key box's two helpers inside its right end: the key's fingerprint, a
// small picture that changes with every character typed (a person learns
// their key's picture and sees a typo at once; its tooltip gives the code
// korvanote-cli shows), and an eye that shows the key in clear until the
// window loses the focus.
class KeyBox : public QObject {
    Q_OBJECT

public:
    // Adds both to `box`, which owns them.
    explicit KeyBox(QLineEdit* box);

    // Masks the key again (the window lost the focus).
    void Mask();

    QAction* FingerprintAction() const { return fingerprint_; }
    QAction* ShowKeyAction() const { return eye_; }

private:
    void UpdateFingerprint();
    void SetShown(bool shown);

    QLineEdit* box_;
    QAction* fingerprint_;
    QAction* eye_;
};
