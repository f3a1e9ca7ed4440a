#pragma once

namespace platform {

class Animation;

// Told when an animation stops early or ends. Both calls are optional.
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStop(Animation *animation) {}
    virtual void animationDidEnd(Animation *animation) {}
};

} // namespace platform
