#pragma once

// The commands that open the framework's own windows (file comparison, ...).

class AppDelegate;

void RegisterWindowCommands(AppDelegate& app);
