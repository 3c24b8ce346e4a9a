// Filled in as the shared support code lands.
