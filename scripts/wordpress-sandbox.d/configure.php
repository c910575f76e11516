<?php
// Writes the sandbox's wp-config.php from the template. Every value arrives in the environment
// and is written as a PHP literal, so no path or password can change what the file does.
// Usage: php configure.php TEMPLATE OUTPUT
if ($argc !== 3) {
    fwrite(STDERR, "usage: configure.php TEMPLATE OUTPUT\n");
    exit(2);
}
$values = [];
foreach (['DB_NAME', 'DB_USER', 'DB_PASSWORD', 'DB_HOST', 'SITE_URL', 'CONTENT_DIR'] as $name) {
    $value = getenv('SANDBOX_' . $name);
    if ($value === false || $value === '') {
        fwrite(STDERR, "configure.php: SANDBOX_$name is not set\n");
        exit(2);
    }
    $values[$name] = $value;
}
foreach (['AUTH_KEY', 'SECURE_AUTH_KEY', 'LOGGED_IN_KEY', 'NONCE_KEY',
          'AUTH_SALT', 'SECURE_AUTH_SALT', 'LOGGED_IN_SALT', 'NONCE_SALT'] as $name) {
    $values[$name] = bin2hex(random_bytes(32));
}
$text = file_get_contents($argv[1]);
if ($text === false) {
    exit(1);
}
$text = preg_replace_callback('/@([A-Z_]+)@/', function ($m) use ($values) {
    if (!array_key_exists($m[1], $values)) {
        fwrite(STDERR, "configure.php: unknown placeholder @{$m[1]}@\n");
        exit(1);
    }
    return var_export($values[$m[1]], true);
}, $text);
$temporary = $argv[2] . '.new';
if (file_put_contents($temporary, $text) !== strlen($text) || !chmod($temporary, 0600) || !rename($temporary, $argv[2])) {
    fwrite(STDERR, "configure.php: cannot write {$argv[2]}\n");
    exit(1);
}
