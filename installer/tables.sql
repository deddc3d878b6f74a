UPDATE `Component` SET `Condition` = 'ZIP_PROGID' WHERE `Component` = 'zip_extract_image'
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('notify_shell_installed', 1105, 'quessel.dll', 'notify_shell')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('notify_shell_removed', 1105, 'quessel.dll', 'notify_shell')
UPDATE `Component` SET `Condition` = 'CBZ_PROGID' WHERE `Component` = 'cbz_extract_image'
