#pragma once

#include "platform/app/Application.h"

// The application object of Skerrit.
class RBApplication : public platform::Application {
public:
    using platform::Application::Application;
};
