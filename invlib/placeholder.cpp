// Filled in as the modules land.
