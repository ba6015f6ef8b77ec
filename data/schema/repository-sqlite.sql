-- The repository tables in one SQLite database file. Every value is held as text.

create table tvkrepo_settings (
  settingname varchar(100) not null primary key,
  settingvalue varchar(2000)
);

create table tvkrepo_users (
  username varchar(255) not null primary key,
  userpassword varchar(255),
  userrights varchar(2000),
  defaultpermission varchar(50),
  lastlogindate varchar(30)
);

create table tvkrepo_permissions (
  prm_username varchar(255),
  prm_projectfilename varchar(255),
  permission varchar(50)
);
create index tvkrepo_permissions_user on tvkrepo_permissions (prm_username);
create index tvkrepo_permissions_project on tvkrepo_permissions (prm_projectfilename);

create table tvkrepo_projects (
  projectfilename varchar(255) not null primary key,
  projectname varchar(255),
  projectdescription text,
  lastupdatedate varchar(30),
  lastupdateby varchar(255),
  tovrakversionnumber varchar(50),
  latestversion varchar(20)
);

create table tvkrepo_projectversions (
  prv_projectfilename varchar(255)
);
create index tvkrepo_projectversions_project on tvkrepo_projectversions (prv_projectfilename);
