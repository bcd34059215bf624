#pragma once

class AppSettings;
class GMFrameLayer;
class GMTemplate;

// The moulding shadow the user chose last ("MoldingFrameLayerShadowEnabled"):
// every moulding made for the user starts with it, and it follows every change
// of a moulding's shadow made for the user (the inspector, the settings taken
// over from the frame a new one replaces, a masking moulding loading without
// a shadow). Frame layers of other kinds are left alone. The engine's layers
// know nothing of it: the parts that make and change layers for the user
// call these.
class MouldingShadowSetting {
public:
    // A frame layer just made from a library frame: a moulding starts with the
    // remembered shadow; a masking moulding, which loaded without one, makes
    // "no shadow" the remembered choice.
    static void startNewLayer(GMFrameLayer& layer, AppSettings& settings);
    // A layer whose shadow was just set: a moulding's shadow is remembered.
    static void shadowWasSet(const GMFrameLayer& layer, AppSettings& settings);
    // A design just read from its archive: its layers keep their stored
    // shadows (nothing is remembered for them), except that each masking
    // moulding in it loaded without a shadow, which is remembered.
    static void designWasRead(const GMTemplate& design, AppSettings& settings);
};
