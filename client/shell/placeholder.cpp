// Replaced by the launch configuration.
